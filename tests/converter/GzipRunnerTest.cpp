#include "converter/GzipRunner.h"

#include "ConverterTestFiles.h"

#include <gtest/gtest.h>

using namespace mrvconv;

TEST(GzipRunnerTest, TheProgramBesideTheConverterComesBeforeTheSearchPath)
{
    convtest::TempDir own, first, second, relative;
    convtest::writeScript(second / "gzip", "exit 0\n");
    const std::string path = "relative/bin::" + first.path() + ":" + second.path();
    EXPECT_EQ(second / "gzip", GzipRunner::locate(own.path(), path.c_str()));

    // Not executable: passed over.
    convtest::writeBytes(first / "gzip", "#!/bin/sh\n", 0644);
    EXPECT_EQ(second / "gzip", GzipRunner::locate(own.path(), path.c_str()));

    convtest::writeScript(own / "gzip", "exit 0\n");
    EXPECT_EQ(own / "gzip", GzipRunner::locate(own.path(), path.c_str()));

    EXPECT_EQ("", GzipRunner::locate(relative.path(), ""));
    EXPECT_EQ("", GzipRunner::locate("", nullptr));
}

TEST(GzipRunnerTest, ArgumentsReachTheProgramUntouchedWithoutAShell)
{
    convtest::TempDir dir;
    const std::string log = dir / "log";
    convtest::writeScript(dir / "gzip", convtest::recordArguments(log) + "readlink /proc/self/fd/0 > '" +
                                            dir.path() + "/stdin'\nexit 0\n");
    const GzipRunner runner(dir / "gzip");
    const std::vector<std::string> arguments = {"-d", "-q", "-S", ".mvi",
                                                dir.path() + "/a b; $(touch hacked) `id` 'q\" *.mvi"};
    EXPECT_EQ(0, runner.RunAndWait(arguments));
    const auto runs = convtest::recordedRuns(log);
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ(arguments, runs[0]);
    EXPECT_EQ("/dev/null\n", convtest::readBytes(dir / "stdin"));
    EXPECT_EQ(std::vector<std::string>({"gzip", "log", "stdin"}), convtest::listFolder(dir.path()));
}

TEST(GzipRunnerTest, ExitCodesSignalsAndProgramsThatCannotStart)
{
    convtest::TempDir dir;
    convtest::writeScript(dir / "three", "exit 3\n");
    convtest::writeScript(dir / "killed", "kill -9 $$\n");
    EXPECT_EQ(3, GzipRunner(dir / "three").RunAndWait({}));
    EXPECT_EQ(128 + 9, GzipRunner(dir / "killed").RunAndWait({}));
    EXPECT_EQ(GzipRunner::kNotStarted, GzipRunner(dir / "missing").RunAndWait({"-d"}));
}

/*
 * Checks how the gzip program is chosen and how it runs as a child process, with small shell
 * scripts in temporary folders standing in for it. Where the child's own view matters, the script
 * writes what it received or produced into files, and the test reads them once RunAndWait has
 * returned.
 */
#include "converter/GzipRunner.h"

#include "ConverterTestFiles.h"

#include <gtest/gtest.h>

using namespace mrvconv;

TEST(GzipRunnerTest, TheProgramBesideTheConverterComesBeforeTheSearchPath)
{
    convtest::TempDir own, first, second, relative;
    convtest::writeScript(second / "gzip", "exit 0\n");
    // The list holds a relative entry, an empty one between the two colons, then an absolute
    // folder without gzip, so the answer has to come from the last entry.
    const std::string path = "relative/bin::" + first.path() + ":" + second.path();
    EXPECT_EQ(second / "gzip", GzipRunner::locate(own.path(), path.c_str()));

    // Not executable: passed over.
    convtest::writeBytes(first / "gzip", "#!/bin/sh\n", 0644);
    EXPECT_EQ(second / "gzip", GzipRunner::locate(own.path(), path.c_str()));

    convtest::writeScript(own / "gzip", "exit 0\n");
    EXPECT_EQ(own / "gzip", GzipRunner::locate(own.path(), path.c_str()));

    // Neither an empty nor a null search path is an error: with nothing beside the converter the
    // result is an empty string.
    EXPECT_EQ("", GzipRunner::locate(relative.path(), ""));
    EXPECT_EQ("", GzipRunner::locate("", nullptr));
}

TEST(GzipRunnerTest, ArgumentsReachTheProgramUntouchedWithoutAShell)
{
    convtest::TempDir dir;
    const std::string log = dir / "log";
    // Besides its arguments the script records what its standard input is linked to. It has to be
    // /dev/null, so that the program cannot wait for input from a terminal.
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
    // The script kills its own shell with signal 9, which is reported the way shells do it: 128 +
    // 9 = 137.
    EXPECT_EQ(128 + 9, GzipRunner(dir / "killed").RunAndWait({}));
    EXPECT_EQ(GzipRunner::kNotStarted, GzipRunner(dir / "missing").RunAndWait({"-d"}));
}

// What the program may write is bounded: a stream that unpacks without end
// stops at the limit instead of filling the disk, and the program fails.
TEST(GzipRunnerTest, TheProgramCannotWritePastTheLimit)
{
    convtest::TempDir dir;
    // The exit code of head is saved at once, because the wc that follows would replace it. The
    // script then ends with that saved code.
    convtest::writeScript(dir / "gzip", "head -c 1048576 /dev/zero > \"$1\"; code=$?\n"
                                        "wc -c < \"$1\" > \"$2\"\nexit $code\n");
    // The limit is in bytes: the script tries to write 1048576, sixteen times what is allowed
    // here.
    const GzipRunner runner(dir / "gzip", 65536);
    EXPECT_NE(0, runner.RunAndWait({dir / "out", dir / "size"}));
    EXPECT_LE(std::stol(convtest::readBytes(dir / "size")), 65536);

    // The limit is the child's alone.
    convtest::writeBytes(dir / "big", std::string(1 << 20, 'x'));
    EXPECT_EQ(static_cast<std::size_t>(1 << 20), convtest::readBytes(dir / "big").size());
    // By default it leaves room for every document the converter accepts.
    const GzipRunner standard(dir / "gzip");
    EXPECT_EQ(0, standard.RunAndWait({dir / "out", dir / "size"}));
    EXPECT_EQ(1048576, std::stol(convtest::readBytes(dir / "size")));
}

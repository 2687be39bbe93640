#include "converter/FileProcessor.h"

#include "ConverterTestFiles.h"
#include "converter/InstrumentFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

using namespace mrvconv;
using convtest::BlockSpec;

namespace {

class FileProcessorTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        real = convtest::realGzip();
        // A skip in SetUp also keeps the test body from running, so no test sees the empty text or
        // the bank folder that was not made yet.
        if (real.empty())
            GTEST_SKIP() << "no gzip program";
        convtest::makeFolder(bank());
        BlockSpec spec;
        spec.sval = 64;
        // Two equal blocks, so a full conversion reports a count of 2 and a converter that stops
        // after the first one is noticed.
        text = convtest::instrumentText({convtest::pluginBlock(spec), convtest::pluginBlock(spec)});
    }

    std::string bank() const { return dir / "bank"; }
    // Kept beside the bank, not in it, as is the fake compressor: the tests compare the bank's
    // whole listing.
    std::string log() const { return dir / "log"; }

    // A stand-in compressor that records its arguments and then runs body.
    std::string fake(const std::string& body)
    {
        // One fixed path, so a later call replaces the script of an earlier one; the log, in
        // contrast, keeps growing.
        const std::string path = dir / "gzip";
        // The arguments are logged before body runs, so a run that fails or kills itself is
        // recorded too. The empty loop over the arguments leaves the final one, the work file's
        // path, in $last for the bodies to use.
        convtest::writeScript(path, convtest::recordArguments(log()) + "REAL='" + real +
                                        "'\nfor last; do :; done\n" + body);
        return path;
    }

    // The instrument text with both blocks converted from -40 dB to -100 dB.
    std::string converted() const
    {
        // Starts from the whole text, so whatever lies outside the amplitude blocks must come
        // through unchanged, including the S_val of 64 in each frequency envelope.
        std::string expected = text;
        BlockSpec spec;
        spec.sval = 64;
        const std::string block = convtest::pluginBlock(spec);
        // Besides the CR LF line ends and the lost indentation, two values differ from the old
        // block: R_dt goes from 67 to 87 and S_val from 64 to 102. On a scale linear in dB up to 0
        // dB at 127, 64 over -40 dB is (1 - 64/127) * -40, about -19.8 dB, and 102 over -100 dB is
        // about -19.7 dB, the nearest step.
        const std::string newBlock =
            "<AMPLITUDE_ENVELOPE>\r\n<par_bool name=\"free_mode\" value=\"no\"/>\r\n<par name=\"env_points\" "
            "value=\"4\"/>\r\n<par name=\"env_sustain\" value=\"2\"/>\r\n<par name=\"env_stretch\" "
            "value=\"0\"/>\r\n<par_bool name=\"forced_release\" value=\"yes\"/>\r\n<par_bool "
            "name=\"linear_envelope\" value=\"no\"/>\r\n<par name=\"A_dt\" value=\"0\"/>\r\n<par "
            "name=\"D_dt\" "
            "value=\"40\"/>\r\n<par name=\"R_dt\" value=\"87\"/>\r\n<par name=\"A_val\" "
            "value=\"64\"/>\r\n<par "
            "name=\"D_val\" value=\"64\"/>\r\n<par name=\"S_val\" value=\"102\"/>\r\n<par name=\"R_val\" "
            "value=\"64\"/>\r\n</AMPLITUDE_ENVELOPE>";
        // The search goes on behind the inserted block, at + newBlock.size(), because the
        // replacement has another length than the block it replaces.
        for (std::size_t at = expected.find(block); at != std::string::npos;
             at = expected.find(block, at + newBlock.size()))
            expected.replace(at, block.size(), newBlock);
        return expected;
    }

    // The fixture is built anew for each test, so the bank, the log and the script never carry
    // over from one test to the next.
    convtest::TempDir dir;
    std::string real;
    std::string text;
};

} // namespace

TEST_F(FileProcessorTest, CompressedFileIsConvertedAndStaysCompressedUnderItsNameAndMode)
{
    // The name starts like an option and holds spaces, a semicolon and a command substitution, so
    // it would be misread if it reached a shell or gzip's option parser unprotected.
    const std::string path = bank() + "/-rf Strings; $(echo x).mvi";
    // 0640 differs from the helper's default of 0644, so a file recreated with common permissions
    // would fail the mode check below.
    convtest::writeBytes(path, convtest::gzipText(text), 0640);
    const GzipRunner gzip(fake("exec \"$REAL\" \"$@\"\n"));

    const FileProcessor::Outcome outcome = FileProcessor(gzip).ProcessFile(path, -40, -100);
    EXPECT_EQ(FileProcessor::Failure::None, outcome.failure);
    EXPECT_TRUE(outcome.replaced);
    EXPECT_EQ(2, outcome.count);
    const std::string data = convtest::readBytes(path);
    ASSERT_TRUE(convtest::isGzip(data));
    EXPECT_EQ(converted(), convtest::gunzipText(data));
    EXPECT_EQ(0640u, convtest::modeOf(path));
    EXPECT_EQ(std::vector<std::string>{"-rf Strings; $(echo x).mvi"}, convtest::listFolder(bank()));

    // Exactly the two command lines, on a work copy in the file's own folder.
    const auto runs = convtest::recordedRuns(log());
    // These size checks must end the test on failure, since the lines after them index into the
    // runs. Five arguments are four options and the path.
    ASSERT_EQ(2u, runs.size());
    ASSERT_EQ(5u, runs[0].size());
    ASSERT_EQ(5u, runs[1].size());
    EXPECT_EQ((std::vector<std::string>{"-d", "-q", "-S", ".mvi"}),
              std::vector<std::string>(runs[0].begin(), runs[0].begin() + 4));
    EXPECT_EQ((std::vector<std::string>{"-q", "-3", "-S", ".mvi"}),
              std::vector<std::string>(runs[1].begin(), runs[1].begin() + 4));
    // Decompressing strips the suffix and compressing adds it again, so the first run is given the
    // same work path with ".mvi" behind it.
    const std::string work = runs[1][4];
    EXPECT_EQ(work + ".mvi", runs[0][4]);
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(0u, work.rfind(bank() + "/.mrvconv-", 0)) << work;
}

TEST_F(FileProcessorTest, PlainFileIsConvertedAndStaysPlain)
{
    const std::string path = bank() + "/plain.MVI";
    convtest::writeBytes(path, text, 0600);
    const GzipRunner gzip(fake("exec \"$REAL\" \"$@\"\n"));
    const FileProcessor::Outcome outcome = FileProcessor(gzip).ProcessFile(path, -40, -100);
    EXPECT_TRUE(outcome.replaced);
    EXPECT_EQ(2, outcome.count);
    EXPECT_EQ(converted(), convtest::readBytes(path));
    EXPECT_EQ(0600u, convtest::modeOf(path));
    // Only the fake's recording lines create the log, so a log that cannot be opened means the
    // script never ran.
    EXPECT_FALSE(std::ifstream(log()).good()) << "no compressor run for a plain file";
    EXPECT_EQ(std::vector<std::string>{"plain.MVI"}, convtest::listFolder(bank()));
}

TEST_F(FileProcessorTest, FailingCompressorsNeverCostTheOriginal)
{
    // The bodies tell the two runs apart by their first argument, which is -d only when
    // decompressing. Rows that let the -d run through to the real gzip and then misbehave must end
    // as Recompress, the others as Decompress. Several rows exit with 0 although the result is
    // missing or wrong, so the exit status alone must not decide.
    struct Case {
        const char* name;
        const char* body;
        FileProcessor::Failure failure;
    } cases[] = {
        {"fails", "exit 1\n", FileProcessor::Failure::Decompress},
        {"does nothing", "exit 0\n", FileProcessor::Failure::Decompress},
        {"killed", "kill -9 $$\n", FileProcessor::Failure::Decompress},
        {"decompresses into damaged text",
         "\"$REAL\" \"$@\" || exit $?\n"
         "[ \"$1\" = -d ] && printf 'junk' >> \"${last%.mvi}\"\nexit 0\n",
         FileProcessor::Failure::Decompress},
        // As gzip does with -N (which the GZIP variable can add): the text
        // comes out under the name stored in the header.
        {"decompresses under the stored name",
         "[ \"$1\" = -d ] && \"$REAL\" -dc \"$last\" > \"${last%/*}/Piano\" && rm -f \"$last\"\n"
         "exit 0\n",
         FileProcessor::Failure::Decompress},
        {"decompresses but leaves the work file",
         "[ \"$1\" = -d ] && \"$REAL\" -dc \"$last\" > /dev/null\n"
         "exit 0\n",
         FileProcessor::Failure::Decompress},
        {"fails to compress", "[ \"$1\" = -d ] && exec \"$REAL\" \"$@\"\nexit 1\n",
         FileProcessor::Failure::Recompress},
        {"compresses nothing", "[ \"$1\" = -d ] && exec \"$REAL\" \"$@\"\nexit 0\n",
         FileProcessor::Failure::Recompress},
        {"compresses another text",
         "[ \"$1\" = -d ] && exec \"$REAL\" \"$@\"\n"
         "printf 'other' | \"$REAL\" -c > \"$last.mvi\"; rm -f \"$last\"\nexit 0\n",
         FileProcessor::Failure::Recompress},
        {"compresses a truncated file",
         "[ \"$1\" = -d ] && exec \"$REAL\" \"$@\"\n\"$REAL\" \"$@\" || exit $?\n"
         "head -c 20 \"$last.mvi\" > \"$last.cut\"; mv \"$last.cut\" \"$last.mvi\"\n",
         FileProcessor::Failure::Recompress},
    };
    // Compared as packed bytes below, so even a rewrite that holds the same text under another
    // gzip header or compression counts as a change.
    const std::string original = convtest::gzipText(text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = bank() + "/keep me.mvi";
        // Written again in each round, so a case that did harm the file cannot spoil the ones
        // after it.
        convtest::writeBytes(path, original, 0644);
        const GzipRunner gzip(fake(c.body));
        const FileProcessor::Outcome outcome = FileProcessor(gzip).ProcessFile(path, -40, -100);
        EXPECT_EQ(c.failure, outcome.failure);
        EXPECT_FALSE(outcome.replaced);
        EXPECT_EQ(0, outcome.count);
        // Must stop the test when it fails: back() on an empty list is undefined.
        ASSERT_FALSE(outcome.problems.empty());
        EXPECT_EQ(0u, outcome.problems.back().rfind(path + ": ", 0)) << outcome.problems.back();
        EXPECT_EQ(original, convtest::readBytes(path));
        EXPECT_EQ(std::vector<std::string>{"keep me.mvi"}, convtest::listFolder(bank()));
    }
}

TEST_F(FileProcessorTest, GzipVariableOfTheUserDoesNotChangeTheCommandLines)
{
    // Compressed by gzip itself, so the header stores the name "Piano".
    const std::string path = bank() + "/Piano.mvi";
    // The gzip program stores the name of its input in the header, while gzipText stores none, so
    // only a file packed this way gives -N a name to restore.
    convtest::writeBytes(bank() + "/Piano", text);
    const GzipRunner gzip(real);
    ASSERT_EQ(0, gzip.RunAndWait({"-q", "-S", ".mvi", bank() + "/Piano"}));
    ASSERT_EQ(std::vector<std::string>{"Piano.mvi"}, convtest::listFolder(bank()));

    // -N would decompress the work copy to "Piano" instead of its own name.
    ASSERT_EQ(0, setenv("GZIP", "-N", 1));
    const FileProcessor::Outcome outcome = FileProcessor(gzip).ProcessFile(path, -40, -100);
    unsetenv("GZIP");
    EXPECT_EQ(FileProcessor::Failure::None, outcome.failure);
    EXPECT_TRUE(outcome.replaced);
    EXPECT_EQ(converted(), convtest::gunzipText(convtest::readBytes(path)));
    EXPECT_EQ(std::vector<std::string>{"Piano.mvi"}, convtest::listFolder(bank()));
}

TEST_F(FileProcessorTest, DamagedGzipFileIsSkippedNotReadAsText)
{
    const std::string path = bank() + "/damaged.mvi";
    std::string data = convtest::gzipText(text);
    // Half the data still begins with the gzip signature, so the file is recognised as compressed
    // but ends in the middle of its stream.
    data.resize(data.size() / 2);
    convtest::writeBytes(path, data);
    const GzipRunner gzip(real);
    const FileProcessor::Outcome outcome = FileProcessor(gzip).ProcessFile(path, -40, -100);
    EXPECT_EQ(FileProcessor::Failure::Decompress, outcome.failure);
    EXPECT_EQ(data, convtest::readBytes(path));
    EXPECT_EQ(std::vector<std::string>{"damaged.mvi"}, convtest::listFolder(bank()));
}

TEST_F(FileProcessorTest, FileThatCannotBeConvertedIsNotWrittenBack)
{
    const std::string path = bank() + "/cut.mvi";
    // rfind cuts before the last closing tag, so the first block is still whole and could be
    // converted. The expected count of 0 and the unchanged bytes show that a file is converted
    // entirely or not at all.
    const std::string cut = text.substr(0, text.rfind("</AMPLITUDE_ENVELOPE>"));
    const std::string original = convtest::gzipText(cut);
    convtest::writeBytes(path, original);
    const GzipRunner gzip(fake("exec \"$REAL\" \"$@\"\n"));
    const FileProcessor::Outcome outcome = FileProcessor(gzip).ProcessFile(path, -40, -100);
    EXPECT_EQ(FileProcessor::Failure::Convert, outcome.failure);
    EXPECT_EQ(0, outcome.count);
    EXPECT_EQ(original, convtest::readBytes(path));
    // The conversion fails between the two compressor runs, so the second one must never start.
    EXPECT_EQ(1u, convtest::recordedRuns(log()).size()) << "decompressed only";
    EXPECT_EQ(std::vector<std::string>{"cut.mvi"}, convtest::listFolder(bank()));
}

TEST_F(FileProcessorTest, FileWithoutEnvelopesIsLeftUntouched)
{
    const std::string path = bank() + "/empty.mvi";
    const std::string original = convtest::gzipText(convtest::instrumentText({}));
    convtest::writeBytes(path, original);
    const GzipRunner gzip(fake("exec \"$REAL\" \"$@\"\n"));
    const FileProcessor::Outcome outcome = FileProcessor(gzip).ProcessFile(path, -40, -100);
    // Having nothing to convert is no failure; it shows only in replaced being false, and the file
    // is not packed anew.
    EXPECT_EQ(FileProcessor::Failure::None, outcome.failure);
    EXPECT_FALSE(outcome.replaced);
    EXPECT_EQ(original, convtest::readBytes(path));
    EXPECT_EQ(std::vector<std::string>{"empty.mvi"}, convtest::listFolder(bank()));
}

TEST_F(FileProcessorTest, RelativePathsNeverReachTheCompressorAsOptions)
{
    // A folder called "-d" makes the relative path itself begin with a gzip option, which an
    // absolute path could never do.
    convtest::makeFolder(bank() + "/-d");
    convtest::writeBytes(bank() + "/-d/x.mvi", convtest::gzipText(text));
    const GzipRunner gzip(fake("exec \"$REAL\" \"$@\"\n"));
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(bank().c_str()));
    const FileProcessor::Outcome outcome = FileProcessor(gzip).ProcessFile("-d/x.mvi", -40, -100);
    // The working folder is shared by the whole process, so it is restored before the checks and
    // before later tests use it.
    ASSERT_EQ(0, chdir(previous));
    EXPECT_TRUE(outcome.replaced);
    for (const auto& run : convtest::recordedRuns(log()))
        EXPECT_EQ(0u, run.back().rfind("./-d/", 0)) << run.back();
    EXPECT_EQ(converted(), convtest::gunzipText(convtest::readBytes(bank() + "/-d/x.mvi")));
}

// The converted file is the same file: its owner and group stay (a run as
// the superuser must not make a user's bank its own), and every hard link
// to it shows the converted text.
TEST_F(FileProcessorTest, OwnerGroupAndHardLinksStayWithTheFile)
{
    struct Case {
        const char* what;
        bool compressed;
        bool linked;
    } cases[] = {
        {"compressed", true, false},
        {"compressed, linked", true, true},
        {"plain", false, false},
        {"plain, linked", false, true},
    };
    // Only the superuser can give a file away. Other users still run the checks, but with their
    // own ids on both sides.
    const bool root = geteuid() == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = bank() + "/shared.mvi";
        const std::string other = dir / "elsewhere.mvi";
        // link() fails when its target exists, and a name left from a linked round would keep the
        // file at two links in an unlinked one. In the first round there is nothing to remove, so
        // the result is ignored.
        std::remove(other.c_str());
        // Both forms use the same file name, so only the content can tell a compressed file from a
        // plain one.
        convtest::writeBytes(path, c.compressed ? convtest::gzipText(text) : text, 0640);
        if (c.linked) {
            ASSERT_EQ(0, link(path.c_str(), other.c_str()));
        }
        // Another user's file, as a shared bank holds.
        if (root) {
            ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
        }
        // Taken after the link and the change of owner, as this is the state the conversion has to
        // keep.
        struct stat before {};
        ASSERT_EQ(0, stat(path.c_str(), &before));
        const GzipRunner gzip(fake("exec \"$REAL\" \"$@\"\n"));
        const FileProcessor::Outcome outcome = FileProcessor(gzip).ProcessFile(path, -40, -100);
        EXPECT_EQ(FileProcessor::Failure::None, outcome.failure);
        EXPECT_TRUE(outcome.replaced);
        struct stat after {};
        ASSERT_EQ(0, stat(path.c_str(), &after));
        EXPECT_EQ(before.st_uid, after.st_uid);
        EXPECT_EQ(before.st_gid, after.st_gid);
        EXPECT_EQ(0640u, after.st_mode & 07777);
        const std::string data = convtest::readBytes(path);
        EXPECT_EQ(c.compressed, convtest::isGzip(data));
        EXPECT_EQ(converted(), c.compressed ? convtest::gunzipText(data) : data);
        if (c.linked) {
            struct stat linked {};
            ASSERT_EQ(0, stat(other.c_str(), &linked));
            // Renaming a new file over the path would give it a new inode and leave the other name
            // with the old text, so equal inodes show that the content was written into the
            // existing file.
            EXPECT_EQ(after.st_ino, linked.st_ino) << "the links are still one file";
            EXPECT_EQ(2u, after.st_nlink);
            EXPECT_EQ(data, convtest::readBytes(other));
        }
        EXPECT_EQ(std::vector<std::string>{"shared.mvi"}, convtest::listFolder(bank()));
    }
}

// A file that unpacks far beyond what any instrument holds is stopped while
// the compressor writes it, and skipped like any file that does not unpack.
TEST_F(FileProcessorTest, DecompressionPastTheLimitIsStoppedAndTheFileSkipped)
{
    const std::string path = bank() + "/bomb.mvi";
    // Adds 4 MiB of spaces, which pack to very little. The check below keeps the packed file under
    // 64 KiB, so it is the unpacked size that has to trigger the limit.
    const std::string original = convtest::gzipText(text + std::string(4 << 20, ' '));
    ASSERT_LT(original.size(), 65536u);
    convtest::writeBytes(path, original);
    // The limit is 256 KiB (262144 bytes), a sixteenth of the spaces alone, yet ample for the
    // instrument text itself.
    const GzipRunner gzip(real, 256 << 10);
    const FileProcessor::Outcome outcome = FileProcessor(gzip).ProcessFile(path, -40, -100);
    EXPECT_EQ(FileProcessor::Failure::Decompress, outcome.failure);
    EXPECT_FALSE(outcome.replaced);
    EXPECT_FALSE(outcome.problems.empty());
    EXPECT_EQ(original, convtest::readBytes(path));
    EXPECT_EQ(std::vector<std::string>{"bomb.mvi"}, convtest::listFolder(bank()));
}

namespace {

// True when data is exactly one complete gzip stream (nothing after it),
// whose text is then in text.
bool oneCompleteStream(const std::string& data, std::string& text)
{
    std::size_t unread = 0;
    // The call has to stand left of the &&, as it fills unread for the comparison on the right.
    return convtest::gunzipFirstStream(data, text, &unread) == Z_STREAM_END && unread == 0;
}

// Letters that do not compress, so that the in-place write of a converted
// file reaches past every work file the run writes before it.
std::string noise(std::size_t length)
{
    // The fixed seed gives the same letters, and so the same file sizes and kill points, on each
    // run. Having letters only also keeps "--" out of the XML comment they are put into.
    std::mt19937 random(5);
    std::string letters;
    for (std::size_t i = 0; i < length; ++i)
        letters += static_cast<char>('a' + random() % 26);
    return letters;
}

} // namespace

// A hard-linked file is written in place. A run killed at any write of that
// road (a file size limit ends it at the write that passes it) leaves the
// file as its old text followed by bytes its readers pass over, and the next
// run converts it like any other file, leaving nothing behind the new text.
TEST_F(FileProcessorTest, RunKilledWhileWritingALinkedFileLeavesOneTheNextRunConverts)
{
    // 13 is the length of the searched tag with its line end, so the comment lands right behind
    // it. converted() starts from text, so the expected result contains the comment too.
    text.insert(text.find("<INSTRUMENT>\n") + 13, "<!-- " + noise(6000) + " -->\n");
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        const std::string path = bank() + "/linked.mvi";
        const std::string other = dir / "elsewhere.mvi";
        const std::string original = compressed ? convtest::gzipText(text) : text;
        // The next multiple of 4096 strictly above the size: 9000 bytes give (2 + 1) * 4096 =
        // 12288, and exactly 4096 bytes give 8192.
        const std::size_t front = (original.size() / 4096 + 1) * 4096;
        // The limit also holds for the gzip the child starts. One smaller than the unpacked text
        // would already stop the decompression, and the run would fail without reaching the write
        // under test.
        const std::size_t largest = std::max(text.size(), converted().size()) + 64;
        int killed = 0;
        // The step of 97 shares no factor with 4096, so successive limits fall at different
        // offsets within a block. For a 9000-byte original the loop ends before 12288 + 9000 +
        // 8192 = 29480.
        for (std::size_t limit = largest; limit < front + original.size() + 8192; limit += 97) {
            SCOPED_TRACE(limit);
            std::remove(other.c_str());
            convtest::writeBytes(path, original, 0640);
            ASSERT_EQ(0, link(path.c_str(), other.c_str()));
            // The size limit and the expected kill are confined to a child, as they would
            // otherwise hit the test program itself.
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // With the signal ignored, an inherited setting, the write would fail with an
                // error instead of ending the process, and no kill would be seen.
                std::signal(SIGXFSZ, SIG_DFL);
                struct rlimit small {};
                small.rlim_cur = small.rlim_max = static_cast<rlim_t>(limit);
                setrlimit(RLIMIT_FSIZE, &small);
                const GzipRunner gzip(real);
                // _exit skips destructors and exit handlers. A child that returned normally would
                // destroy its copy of the fixture and delete the folder the parent still uses.
                _exit(FileProcessor(gzip).ProcessFile(path, -40, -100).replaced ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(child, waitpid(child, &status, 0));
            // Only the death of the processor's own process counts here. If its gzip were stopped
            // instead, the child would have to report failure with status 1, and the check below
            // would end the test.
            const bool wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
            killed += wasKilled ? 1 : 0;
            if (!wasKilled) {
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "converted in one run";
            } else {
                // What the plug-in reads: zlib's reader stops after the first
                // stream, the text parser at a zero byte.
                const std::string left = convtest::readBytes(path);
                // Without a zero byte, find gives npos and substr returns the whole text, so old
                // text with nothing added passes as well.
                EXPECT_EQ(text, compressed ? convtest::gunzipText(left) : left.substr(0, left.find('\0')));
                // The next run first removes the work folder the killed one
                // left, as the finder reports it.
                std::vector<std::string> leftovers;
                // A process ended by a signal runs no cleanup of its own, so its work folder stays
                // in the bank and would break the listing check at the end of the round.
                for (const std::string& name : convtest::listFolder(bank()))
                    if (name.rfind(InstrumentFinder::kWorkFolderPrefix, 0) == 0)
                        leftovers.push_back(bank() + "/" + name);
                FileProcessor::RemoveWorkFolders(leftovers);
                const GzipRunner gzip(real);
                const FileProcessor::Outcome outcome = FileProcessor(gzip).ProcessFile(path, -40, -100);
                EXPECT_EQ(FileProcessor::Failure::None, outcome.failure);
                EXPECT_TRUE(outcome.replaced);
            }
            // Both ways meet here: one finished run, or a killed run followed by a second, must
            // leave the same file.
            const std::string data = convtest::readBytes(path);
            std::string unpacked;
            // For a plain file the comma expression just copies the data and yields true; bytes
            // left behind the text are then caught by the comparison below.
            EXPECT_TRUE(compressed ? oneCompleteStream(data, unpacked) : (unpacked = data, true));
            EXPECT_TRUE(unpacked == converted()) << "converted once, nothing behind it";
            struct stat one {};
            struct stat two {};
            ASSERT_EQ(0, stat(path.c_str(), &one));
            ASSERT_EQ(0, stat(other.c_str(), &two));
            EXPECT_EQ(one.st_ino, two.st_ino);
            EXPECT_EQ(std::vector<std::string>{"linked.mvi"}, convtest::listFolder(bank()));
        }
        // Shows that the limits really hit the writing; with hardly any kills, the recovery checks
        // above would pass without having run.
        EXPECT_GT(killed, 10);
    }
}

// A complete gzip stream followed by other bytes (a file an earlier version
// left when killed between its write and its truncate) is read as the
// stream alone: the run converts it instead of skipping it.
TEST_F(FileProcessorTest, CompleteStreamFollowedByOtherBytesIsConverted)
{
    const std::string path = bank() + "/tail.mvi";
    const std::string stream = convtest::gzipText(text);
    // The zero bytes need an explicit count, as a literal would end at the first one. gzip skips
    // trailing zeros silently but reports other trailing bytes with its warning status, and
    // neither may lead to a Decompress failure. The third tail starts inside packed data, without
    // a gzip header.
    for (const std::string& tail : {std::string(300, '\0'), std::string("old tail of the file \x01\x02\xff"),
                                    convtest::gzipText(text).substr(40)}) {
        SCOPED_TRACE(tail.size());
        convtest::writeBytes(path, stream + tail, 0640);
        const GzipRunner gzip(real);
        const FileProcessor::Outcome outcome = FileProcessor(gzip).ProcessFile(path, -40, -100);
        EXPECT_EQ(FileProcessor::Failure::None, outcome.failure);
        EXPECT_TRUE(outcome.replaced);
        std::string unpacked;
        // The new file must not keep the tail, even where it is shorter than the old content.
        EXPECT_TRUE(oneCompleteStream(convtest::readBytes(path), unpacked));
        EXPECT_TRUE(unpacked == converted());
    }
}

namespace {

// A small file system of its own (a tmpfs mounted for the test), so that
// free space can run out; unmounted when it goes.
class SmallFileSystem {
  public:
    SmallFileSystem(const std::string& path, const char* size) : path_(path)
    {
        convtest::makeFolder(path);
        // Mounting needs privileges an ordinary user lacks. A refusal is only remembered, and the
        // test then skips itself.
        mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open.
        // This has to happen before the fixture deletes its folder, since a mount point cannot be
        // removed; the object is local to the test body, so it goes first.
        if (mounted_)
            umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

  private:
    std::string path_;
    bool mounted_ = false;
};

} // namespace

// The compressor may write no more than the work folder's file system has
// free, so that a file that unpacks without end never fills the disk, not
// even for a moment; a file that fits is converted as before.
TEST_F(FileProcessorTest, UnpackBoundRespectsTheFreeSpaceOfTheWorkFolder)
{
    SmallFileSystem small(dir / "small", "1m");
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    const std::string folder = dir / "small/bank";
    convtest::makeFolder(folder);
    // Lies outside the small file system, so the record takes none of the space being measured.
    const std::string limits = dir / "limits";
    // The script notes the file size limit it was started with, then becomes the real gzip, which
    // works under that same limit.
    const GzipRunner gzip(fake("echo \"$(ulimit -f)\" >> '" + limits + "'\nexec \"$REAL\" \"$@\"\n"));

    const std::string path = folder + "/fits.mvi";
    convtest::writeBytes(path, convtest::gzipText(text));
    const FileProcessor::Outcome converts = FileProcessor(gzip).ProcessFile(path, -40, -100);
    EXPECT_EQ(FileProcessor::Failure::None, converts.failure);
    EXPECT_EQ(converted(), convtest::gunzipText(convtest::readBytes(path)));

    const std::string bomb = folder + "/bomb.mvi";
    // More than 4 MiB unpacked can never fit into the 1 MiB file system, while the packed file
    // does.
    const std::string packed = convtest::gzipText(text + std::string(4 << 20, ' '));
    convtest::writeBytes(bomb, packed);
    const FileProcessor::Outcome skipped = FileProcessor(gzip).ProcessFile(bomb, -40, -100);
    EXPECT_EQ(FileProcessor::Failure::Decompress, skipped.failure);
    EXPECT_EQ(packed, convtest::readBytes(bomb));
    EXPECT_EQ((std::vector<std::string>{"bomb.mvi", "fits.mvi"}), convtest::listFolder(folder));

    std::istringstream recorded(convtest::readBytes(limits));
    int runs = 0;
    for (std::string line; std::getline(recorded, line); ++runs) {
        SCOPED_TRACE(line);
        // Has to end the test before the next line, where stoll would throw on a word.
        ASSERT_NE("unlimited", line);
        // sh reports this limit in blocks of 512 bytes, so 2048 is the largest value allowed: 2048
        // * 512 = 1048576.
        EXPECT_LE(std::stoll(line) * 512, 1 << 20) << "no more than the file system holds";
    }
    // Two runs for the file that fits, and one for the other, which fails while unpacking and is
    // never compressed.
    EXPECT_EQ(3, runs);
}

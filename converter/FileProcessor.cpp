#include "converter/FileProcessor.h"

#include "converter/ConverterTexts.h"
#include "converter/EnvelopeRewriter.h"
#include "converter/FileIO.h"
#include "converter/GzipData.h"
#include "converter/InstrumentFinder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mrvconv {

namespace {

constexpr const char* kWorkName = "work";
// The compressor's exit code for a warning.
constexpr int kCompressorWarning = 2;

std::string errorText()
{
    return std::strerror(errno);
}

bool isRegularFile(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

// Everything goes, not only the names we expect: the compressor picks its
// output names itself (a name stored in the gzip header, for one). Links are
// removed, never followed, and the walk stays on the folder's file system.
void removeTree(const std::string& path)
{
    nftw(path.c_str(), removeEntry, 4, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A folder beside the original that holds the work copy under a fixed name,
// so the compressor's own naming (dropping and appending the suffix) can
// never meet another file. Removed with everything in it when it goes.
class WorkFolder {
  public:
    explicit WorkFolder(const std::string& besideFolder)
    {
        // The compressor would read a path starting with "-" as an option.
        std::string base = besideFolder;
        if (base[0] != '/')
            base = "./" + base;
        std::string pattern = base + "/" + InstrumentFinder::kWorkFolderPrefix + "XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            // Held while the folder is in use: a run that starts meanwhile
            // does not take it for the leftover of a killed one.
            lock_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (lock_ >= 0)
                flock(lock_, LOCK_EX);
        } else {
            error_ = errorText();
        }
    }
    ~WorkFolder()
    {
        if (!path_.empty() && !kept_)
            removeTree(path_);
        if (lock_ >= 0)
            close(lock_);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }
    std::string plain() const { return path_ + "/" + kWorkName; }
    std::string compressed() const { return plain() + FileProcessor::kExtension; }
    // Leaves the folder and what it holds in place.
    void keep() { kept_ = true; }

  private:
    std::string path_;
    std::string error_;
    int lock_ = -1;
    bool kept_ = false;
};

} // namespace

void FileProcessor::RemoveWorkFolders(const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        struct stat named {};
        if (lstat(folder.c_str(), &named) != 0 || !S_ISDIR(named.st_mode))
            continue;
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        // Only the folder that was looked at, and only when no run holds it.
        if (fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            removeTree(folder);
        close(fd);
    }
}

FileProcessor::Outcome FileProcessor::ProcessFile(const std::string& path, double oldMinDB,
                                                  double newMinDB) const
{
    Outcome outcome;
    auto fail = [&](Failure failure, const std::string& text) {
        outcome.failure = failure;
        outcome.count = 0;
        outcome.replaced = false;
        outcome.problems.push_back(path + ": " + text);
        return outcome;
    };

    std::string original;
    struct stat info {};
    std::string error;
    if (!FileIO::readFile(path, original, &info, error))
        return fail(Failure::Read, texts::kReadError + path + " (" + error + ")");
    const bool compressed = GzipData::isGzip(original);

    WorkFolder work(folderOf(path));
    if (!work.ok())
        return fail(Failure::Write, "no work copy can be made beside the file (" + work.error() +
                                        "); the file is left as it was");

    std::string text;
    if (compressed) {
        if (!FileIO::writeFile(work.compressed(), original, error))
            return fail(Failure::Write,
                        "the work copy cannot be written (" + error + "); the file is left as it was");
        const int code = gzip_.RunAndWait({"-d", "-q", "-S", kExtension, work.compressed()}, work.path());
        // 2 is the compressor's warning, given for bytes after the stream;
        // its output is checked against zlib's reading below either way.
        if (code != 0 && code != kCompressorWarning)
            return fail(
                Failure::Decompress,
                code == GzipRunner::kNotStarted
                    ? "the compressor " + gzip_.program() + " could not be started; the file is skipped"
                    : "decompression failed (exit code " + std::to_string(code) + "); the file is skipped");
        std::string expected;
        if (!isRegularFile(work.plain()) || !FileIO::readFile(work.plain(), text, nullptr, error) ||
            !GzipData::decompress(original, expected, error) || text != expected)
            return fail(Failure::Decompress, "the compressor reported success but did not give the "
                                             "file's text; the file is skipped");
    } else {
        // The text ends at a zero byte, as the plug-in's parser reads it (a
        // killed in-place write leaves zero bytes and more behind it).
        text = original.substr(0, original.find('\0'));
    }

    EnvelopeRewriter::Result rewritten = EnvelopeRewriter::UpdateFileEnvelopes(text, oldMinDB, newMinDB);
    for (const std::string& problem : rewritten.problems)
        outcome.problems.push_back(path + ": " + problem);
    if (!rewritten.ok) {
        outcome.failure = Failure::Convert;
        return outcome;
    }
    if (rewritten.text == text) {
        // Nothing to write: the original is already what the conversion gives.
        outcome.count = rewritten.count;
        return outcome;
    }

    if (!FileIO::writeFile(work.plain(), rewritten.text, error))
        return fail(Failure::Write,
                    "the converted text cannot be written (" + error + "); the file is left as it was");
    std::string finished = work.plain();
    std::string packedResult;
    if (compressed) {
        const int code = gzip_.RunAndWait({"-q", "-3", "-S", kExtension, work.plain()}, work.path());
        if (code != 0)
            return fail(Failure::Recompress, code == GzipRunner::kNotStarted
                                                 ? "the compressor " + gzip_.program() +
                                                       " could not be started; the file is left as it was"
                                                 : "recompression failed (exit code " + std::to_string(code) +
                                                       "); the file is left as it was");
        std::string unpacked;
        if (!isRegularFile(work.compressed()) ||
            !FileIO::readFile(work.compressed(), packedResult, nullptr, error) ||
            !GzipData::decompress(packedResult, unpacked, error) || unpacked != rewritten.text)
            return fail(Failure::Recompress, "the compressor reported success but its result does not "
                                             "hold the converted text; the file is left as it was");
        finished = work.compressed();
        if (!FileIO::syncFile(finished))
            return fail(Failure::Write, "the compressed file cannot be flushed to disk; the file is "
                                        "left as it was");
    }
    if (info.st_nlink > 1) {
        // Other names of this file (hard links) must show the converted text
        // too: the verified result goes into the file itself instead of
        // replacing it, and owner, group and mode stay as they are.
        const std::string& result = compressed ? packedResult : rewritten.text;
        bool touched = false;
        if (!FileIO::rewriteInPlace(path, result, info, error, &touched)) {
            std::string restoreError;
            if (!touched || FileIO::rewriteInPlace(path, original, info, restoreError, nullptr))
                return fail(Failure::Write, "the converted text cannot be written into the file (" + error +
                                                "); the file is left as it was");
            work.keep();
            return fail(Failure::Write, "the converted text cannot be written into the file (" + error +
                                            ") nor its old text put back (" + restoreError +
                                            "); the converted file is kept as " + finished);
        }
    } else {
        // The owner and group first: changing them clears set-id bits that
        // the mode then restores. Only the superuser may give a file away;
        // anyone may keep a group they belong to, and otherwise the file
        // becomes the converting user's, as any new file would.
        const uid_t owner = geteuid() == 0 ? info.st_uid : static_cast<uid_t>(-1);
        if (chown(finished.c_str(), owner, info.st_gid) != 0 && geteuid() == 0)
            return fail(Failure::Write,
                        "the file's owner cannot be kept (" + errorText() + "); the file is left as it was");
        if (chmod(finished.c_str(), info.st_mode & 07777) != 0)
            return fail(Failure::Write,
                        "the file's mode cannot be kept (" + errorText() + "); the file is left as it was");
        if (rename(finished.c_str(), path.c_str()) != 0)
            return fail(Failure::Write, "the converted file cannot replace the original (" + errorText() +
                                            "); the file is left as it was");
    }
    outcome.count = rewritten.count;
    outcome.replaced = true;
    return outcome;
}

} // namespace mrvconv

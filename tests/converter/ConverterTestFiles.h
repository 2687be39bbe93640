#pragma once
// Small file helpers for the converter tests: a temporary folder removed with
// everything in it, whole-file reads and writes, gzip data made and read with
// zlib, and executable scripts standing in for the compressor.

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace convtest {

// Callback for the nftw walk in ~TempDir. A nonzero result from remove ends the walk at that
// entry.
inline int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

class TempDir {
  public:
    TempDir()
    {
        std::string pattern = ::testing::TempDir() + "mrvconv-test-XXXXXX";
        // mkdtemp writes the unique name into pattern itself, so path_ is taken from it
        // afterwards. ADD_FAILURE is used because the fatal gtest checks cannot stand in a
        // constructor.
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    // FTW_DEPTH visits a folder after its contents, since remove takes only empty folders.
    // FTW_PHYS keeps the walk from following symbolic links out of the tree.
    ~TempDir() { nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }
    // Two copies would share one path, and the first to be destroyed would remove the folder under
    // the other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline void makeFolder(const std::string& path)
{
    ASSERT_EQ(0, mkdir(path.c_str(), 0755)) << path;
}

inline void writeBytes(const std::string& path, const std::string& data, mode_t mode = 0644)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    // Closed before the check, so that an error in the final flush also shows in good().
    out.close();
    ASSERT_TRUE(out.good()) << path;
    // Set explicitly because the umask narrows the mode of a new file and a file that already
    // exists keeps its old one.
    ASSERT_EQ(0, chmod(path.c_str(), mode));
}

// A file that cannot be opened reads as an empty string, so a missing log means no runs in
// recordedRuns.
inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

inline mode_t modeOf(const std::string& path)
{
    struct stat info {};
    stat(path.c_str(), &info);
    // Drops the file type bits and keeps the permissions with the set-id and sticky bits, so the
    // result compares directly with a value such as 0640.
    return info.st_mode & 07777;
}

inline std::string gzipText(const std::string& text)
{
    z_stream stream{};
    // 15 is the window size in bits; adding 16 asks zlib for a gzip wrapper instead of its own.
    // The header made this way stores no file name.
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // Sized for the worst case, so that the single Z_FINISH call below can take in the whole text.
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Unpacks the first gzip stream of `data` into `out`; zlib's last status
// (Z_STREAM_END for a whole stream) and, in `unread`, the bytes after it.
inline int gunzipFirstStream(const std::string& data, std::string& out, std::size_t* unread = nullptr)
{
    z_stream stream{};
    inflateInit2(&stream, 15 + 16);
    out.clear();
    char buffer[4096];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    if (unread)
        *unread = stream.avail_in;
    inflateEnd(&stream);
    return status;
}

inline std::string gunzipText(const std::string& data)
{
    std::string out;
    return gunzipFirstStream(data, out) == Z_STREAM_END ? out : std::string("<not gzip>");
}

inline bool isGzip(const std::string& data)
{
    // The casts matter where char is signed: 0x8b would be read as -117 and never equal 139. Only
    // the two leading bytes are tested, so a truncated file still passes.
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1f &&
           static_cast<unsigned char>(data[1]) == 0x8b;
}

// An executable shell script at path; the test writes the script, the code
// under test starts it directly.
inline void writeScript(const std::string& path, const std::string& body)
{
    writeBytes(path, "#!/bin/sh\n" + body, 0755);
}

// The names in a folder, sorted.
inline std::vector<std::string> listFolder(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    // readdir gives no fixed order. Names starting with a dot are kept, so forgotten work files
    // show up in the comparisons.
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string realGzip()
{
    for (const char* candidate : {"/usr/bin/gzip", "/bin/gzip"})
        if (access(candidate, X_OK) == 0)
            return candidate;
    return {};
}

// Arguments recorded by a fake compressor, NUL-separated, one run per line
// of the log.
inline std::vector<std::vector<std::string>> recordedRuns(const std::string& log)
{
    std::vector<std::vector<std::string>> runs;
    std::istringstream lines(readBytes(log));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> arguments;
        std::string current;
        for (char c : line) {
            // NUL ends an argument rather than separating two: "-d", NUL, "-q", NUL gives two
            // entries, and characters after the last NUL of a line are dropped.
            if (c == '\0') {
                arguments.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        runs.push_back(arguments);
    }
    return runs;
}

// Script lines that append this run's arguments to log.
inline std::string recordArguments(const std::string& log)
{
    // printf in the shell turns \0 into the NUL byte, and echo ends the run's line. The log path
    // stands in single quotes and must not contain one.
    return "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + log + "'; done\necho >> '" + log + "'\n";
}

// An amplitude-envelope block laid out the way the plug-in saves it:
// indented elements, LF line ends, "POINT" branches only in free mode.
struct BlockSpec {
    bool freeMode = false;
    // Written as env_points only. It is independent of the size of pointValues, so a test can make
    // the two disagree.
    int points = 4;
    int sustain = 2;
    int stretch = 0;
    bool forced = true;
    bool linear = false;
    int adt = 0;
    int ddt = 40;
    int rdt = 67;
    int sval = 64;
    std::vector<std::pair<int, int>> pointValues; // {dt, val}
};

inline std::string pluginBlock(const BlockSpec& spec, const std::string& indent = "    ")
{
    const std::string in = indent + "  ";
    auto par = [&](const char* element, const char* key, const std::string& value) {
        return in + "<" + element + " name=\"" + key + "\" value=\"" + value + "\"/>\n";
    };
    auto yesNo = [](bool b) { return std::string(b ? "yes" : "no"); };
    std::string text = "<AMPLITUDE_ENVELOPE>\n";
    text += par("par_bool", "free_mode", yesNo(spec.freeMode));
    text += par("par", "env_points", std::to_string(spec.points));
    text += par("par", "env_sustain", std::to_string(spec.sustain));
    text += par("par", "env_stretch", std::to_string(spec.stretch));
    text += par("par_bool", "forced_release", yesNo(spec.forced));
    text += par("par_bool", "linear_envelope", yesNo(spec.linear));
    text += par("par", "A_dt", std::to_string(spec.adt));
    text += par("par", "D_dt", std::to_string(spec.ddt));
    text += par("par", "R_dt", std::to_string(spec.rdt));
    text += par("par", "A_val", "64");
    text += par("par", "D_val", "64");
    text += par("par", "S_val", std::to_string(spec.sval));
    text += par("par", "R_val", "64");
    // Points are written whenever pointValues has entries, even with freeMode off; the tests for
    // non-free blocks rely on it.
    for (std::size_t i = 0; i < spec.pointValues.size(); ++i) {
        text += in + "<POINT id=\"" + std::to_string(i) + "\">\n";
        // Point 0 has no dt element, so the first number of its pair is not written.
        if (i > 0)
            text += in + "  <par name=\"dt\" value=\"" + std::to_string(spec.pointValues[i].first) + "\"/>\n";
        text += in + "  <par name=\"val\" value=\"" + std::to_string(spec.pointValues[i].second) + "\"/>\n";
        text += in + "</POINT>\n";
    }
    text += indent + "</AMPLITUDE_ENVELOPE>";
    return text;
}

// An instrument text around the given amplitude-envelope blocks, with a
// frequency envelope that must stay as it is.
inline std::string instrumentText(const std::vector<std::string>& blocks)
{
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<morvantelis-data version-major=\"1\">\n"
        "<INSTRUMENT>\n  <INFO>\n    <string name=\"name\">Strings &amp; \"Pad\"</string>\n  </INFO>\n";
    // The four spaces before the block match the default indent of pluginBlock, whose first line
    // carries none.
    for (const std::string& block : blocks)
        text += "  <VOICE>\n    " + block +
                "\n    <FREQUENCY_ENVELOPE>\n      <par name=\"S_val\" value=\"64\"/>\n"
                "    </FREQUENCY_ENVELOPE>\n  </VOICE>\n";
    text += "</INSTRUMENT>\n</morvantelis-data>\n";
    return text;
}

} // namespace convtest

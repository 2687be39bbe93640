#include "engine/core/XMLwrapper.h"

#include "engine/core/Config.h"
#include "engine/core/Util.h"
#include "engine/core/globals.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* kDeclaration = "?xml version=\"1.0\" encoding=\"UTF-8\"";
constexpr const char* kRootName = "Morvantelis-data";
// Attributes move to a new line past this column, as stored files have them.
constexpr int kWrapColumn = 72;
// The compression level used when no configuration exists yet.
constexpr int kDefaultCompression = 3;

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi's reading in the C locale (blanks, sign, digits up to the first other
// character, no digits give 0), saturated to the int range instead of
// overflowing.
int parseInt(const char* s)
{
    while (isCSpace(*s))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    long long value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        if (value <= static_cast<long long>(INT_MAX) + 1)
            value = value * 10 + (*s - '0');
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// strtod in the C locale, whatever locale the host has set.
double parseReal(const char* s)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (cLocale == static_cast<locale_t>(0))
        return std::strtod(s, nullptr);
    return strtod_l(s, nullptr, cLocale);
}

std::string formatInt(int value)
{
    char buf[16];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

// printf's "%g" (six significant digits) in the C locale.
std::string formatReal(float value)
{
    char buf[32];
    const auto result =
        std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 6);
    return std::string(buf, result.ptr);
}

// The most attributes one element of a document may have. The parser's time
// grows with the square of one element's attributes (a crafted megabyte
// held a load for most of a minute); stored elements have three at most.
constexpr int kMaxAttributes = 16;

// The byte order mark (U+FEFF) in UTF-8.
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

// The parser's blanks.
bool isParserBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A character of a name as our writer spells names: anything but blanks,
// the markup's delimiters and "&", whose entities the parser decodes inside
// names (one at a name's start can open a comment the pass would not see).
bool isPlainNameChar(char c)
{
    return c != 0 && !isParserBlank(c) && std::strchr("=<>/?\"'&", c) == nullptr;
}

// Skips to just past `end`, or to the end of the text.
const char* skipPast(const char* s, const char* end)
{
    const char* found = std::strstr(s, end);
    return found != nullptr ? found + std::strlen(end) : s + std::strlen(s);
}

// Just past the end of a comment whose text starts at s, where the parser
// ends it: at the first "-->" whose dashes follow a character of the
// comment other than a dash ("<!---->" and "a--->" do not end one).
const char* commentEnd(const char* s)
{
    for (const char* p = s; (p = std::strstr(p, "-->")) != nullptr; ++p) {
        if (p > s && p[-1] != '-')
            return p + 3;
    }
    return s + std::strlen(s);
}

// The text as the parser's reader hands it on, which the attribute pass
// must see: the reader drops a byte order mark wherever it stands (so one
// can split a "-->" or a name), and at a reversed mark it reads on in
// UTF-16, which no document of ours is. False for the latter; `view` stays
// empty when the text needs no change.
bool readerView(const char* text, std::string& view)
{
    for (const auto* s = reinterpret_cast<const unsigned char*>(text); *s != 0; ++s) {
        if ((s[0] == 0xFE && s[1] == 0xFF) || (s[0] == 0xFF && s[1] == 0xFE))
            return false;
    }
    if (std::strstr(text, kByteOrderMark) == nullptr)
        return true;
    view.reserve(std::strlen(text));
    for (const char* s = text; *s != 0;) {
        if (std::strncmp(s, kByteOrderMark, 3) == 0) {
            s += 3;
            continue;
        }
        view += *s++;
    }
    return true;
}

// One linear pass over the markup as the parser reads it: false when a
// start tag holds more than kMaxAttributes attributes, and for any start
// tag whose attributes are not all spelled name="value" or name='value'
// (the only spelling our writer makes; the parser reads others in ways
// that a simpler count could be led past). Comments, sections,
// declarations, closing tags and quoted values are passed over where the
// parser ends them, so nothing inside them counts.
bool attributesWithinLimit(const char* s)
{
    for (;;) {
        s = std::strchr(s, '<');
        if (s == nullptr)
            return true;
        ++s;
        if (std::strncmp(s, "!--", 3) == 0) {
            s = commentEnd(s + 3);
            continue;
        }
        if (std::strncmp(s, "![CDATA[", 8) == 0) {
            s = skipPast(s + 8, "]]>");
            continue;
        }
        if (*s == '?') {
            s = skipPast(s, "?>");
            continue;
        }
        // The element's name, where the parser ends it.
        const char* name = s;
        while (*s != 0 && !isParserBlank(*s) && *s != '>' && !(*s == '/' && s > name)) {
            if (*s == '&')
                return false;
            ++s;
        }
        if (*name == '!' || *name == '/') {
            s = skipPast(s, ">");
            continue;
        }
        int count = 0;
        for (;;) {
            while (isParserBlank(*s))
                ++s;
            if (*s == '>' || (*s == '/' && s[1] == '>'))
                break;
            if (!isPlainNameChar(*s))
                return false;
            while (isPlainNameChar(*s))
                ++s;
            while (isParserBlank(*s))
                ++s;
            if (*s != '=')
                return false;
            ++s;
            while (isParserBlank(*s))
                ++s;
            if (*s != '"' && *s != '\'')
                return false;
            const char* close = std::strchr(s + 1, *s);
            if (close == nullptr)
                return false;
            s = close + 1;
            if (++count > kMaxAttributes)
                return false;
        }
    }
}

// Escapes the XML specials and makes the text loadable: the parser rejects
// control characters and malformed UTF-8, which would lose the whole
// document. Control characters other than tab and line ends are dropped;
// a byte that is not UTF-8 is taken as Latin-1, as older files hold names.
void appendEscaped(std::string& out, const char* text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s != 0) {
        const unsigned char c = *s;
        switch (c) {
        case '&':
            out += "&amp;";
            ++s;
            continue;
        case '<':
            out += "&lt;";
            ++s;
            continue;
        case '>':
            out += "&gt;";
            ++s;
            continue;
        case '"':
            out += "&quot;";
            ++s;
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            if (c == '\t' || c == '\n' || c == '\r')
                out += static_cast<char>(c);
            ++s;
            continue;
        }
        const size_t length = utf8sequence(s);
        if (length == 0) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++s;
            continue;
        }
        out.append(reinterpret_cast<const char*>(s), length);
        s += length;
    }
}

// The stored layout: a newline before every opening tag but the bare "?xml"
// one and before every closing tag but that of "string"; empty elements in
// the short form "<x/>"; "?" and "!" elements without closing tags; the
// declaration closed by "?>" and a newline; a final newline.
class Serializer {
  public:
    std::string text;

    void node(mxml_node_t* n)
    {
        switch (mxmlGetType(n)) {
        case MXML_ELEMENT:
            element(n);
            break;
        case MXML_OPAQUE:
            textNode(mxmlGetOpaque(n));
            break;
        case MXML_TEXT: {
            int whitespace = 0;
            const char* t = mxmlGetText(n, &whitespace);
            if (whitespace != 0 && column > 0)
                put(" ");
            textNode(t);
            break;
        }
        default:
            break;
        }
    }

    void finish()
    {
        if (column > 0)
            put("\n");
    }

  private:
    int column = 0;

    void put(const char* s)
    {
        text += s;
        for (; *s != 0; ++s)
            column = *s == '\n' ? 0 : column + 1;
    }

    void textNode(const char* t)
    {
        if (t == nullptr)
            return;
        const size_t start = text.size();
        appendEscaped(text, t);
        for (size_t i = start; i < text.size(); ++i)
            column = text[i] == '\n' ? 0 : column + 1;
    }

    void element(mxml_node_t* n)
    {
        const char* name = mxmlGetElement(n);
        if (std::strcmp(name, "?xml") != 0)
            put("\n");
        put("<");
        put(name);
        const int count = mxmlElementGetAttrCount(n);
        for (int i = 0; i < count; ++i) {
            const char* attrName = nullptr;
            const char* value = mxmlElementGetAttrByIndex(n, i, &attrName);
            // The width counts name="value" unescaped, as the wrap always has.
            int width = static_cast<int>(std::strlen(attrName));
            if (value != nullptr)
                width += static_cast<int>(std::strlen(value)) + 3;
            if (column + width > kWrapColumn) {
                text += '\n';
                column = 0;
            } else {
                text += ' ';
                ++column;
            }
            text += attrName;
            if (value != nullptr) {
                text += "=\"";
                appendEscaped(text, value);
                text += '"';
            }
            column += width;
        }
        const bool special = name[0] == '?' || name[0] == '!';
        if (name[0] == '?') {
            const size_t length = std::strlen(name);
            put(length > 1 && name[length - 1] == '?' ? ">\n" : "?>\n");
        } else if (special || mxmlGetFirstChild(n) != nullptr) {
            put(">");
        } else {
            put("/>");
        }
        for (mxml_node_t* child = mxmlGetFirstChild(n); child != nullptr; child = mxmlGetNextSibling(child))
            node(child);
        if (!special && mxmlGetFirstChild(n) != nullptr) {
            if (std::strcmp(name, "string") != 0)
                put("\n");
            put("</");
            put(name);
            put(">");
        }
    }
};

// Writes all of `data` to `fd` at `offset`, or at the file's own position for
// offset -1, resuming after interruptions and short writes.
bool writeAll(int fd, const char* data, size_t size, off_t offset = -1)
{
    while (size > 0) {
        const ssize_t written = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        if (offset >= 0)
            offset += written;
    }
    return true;
}

// Hidden temporary files of a save: ".mrvsave-<pid>-<n>.tmp".
constexpr const char* kTemporaryPrefix = ".mrvsave-";
constexpr const char* kTemporarySuffix = ".tmp";
// A temporary file untouched this long belongs to no save in progress: a
// save writes its file in one go and renames it at once.
constexpr int kStaleSeconds = 120;
// The hops of a link chain a save follows, as the kernel's own limit.
constexpr int kMaxLinkHops = 40;

bool isTemporaryName(const char* name)
{
    const size_t prefix = std::strlen(kTemporaryPrefix);
    if (std::strncmp(name, kTemporaryPrefix, prefix) != 0)
        return false;
    const char* s = name + prefix;
    for (int number = 0; number < 2; ++number) {
        const char* digits = s;
        while (*s >= '0' && *s <= '9')
            ++s;
        if (s == digits)
            return false;
        if (number == 0 && *s++ != '-')
            return false;
    }
    return std::strcmp(s, kTemporarySuffix) == 0;
}

// The file a save of `name` replaces: `name` itself, or the end of its chain
// of symbolic links (which need not exist yet). False for a loop or a chain
// too long.
bool resolveLinks(const char* name, std::string& target)
{
    target = name;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(target.c_str(), buffer, sizeof buffer);
        if (length < 0)
            return errno == EINVAL || errno == ENOENT; // not a link, or nothing there yet
        if (length == 0 || static_cast<size_t>(length) >= sizeof buffer)
            return false;
        const std::string text(buffer, static_cast<size_t>(length));
        if (text[0] == '/') {
            target = text;
        } else {
            const auto slash = target.rfind('/');
            target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + text;
        }
    }
    return false;
}

// False for a file a plain write would refuse: the same access check the
// kernel makes when the file is opened for writing (the superuser passes it
// whatever the mode bits say).
bool mayReplace(const std::string& target)
{
    return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

// Saves `payload` over the open file `fd` of `oldSize` bytes itself, for
// where no temporary file can replace it (the folder is not writable, or a
// new file could not keep the owner and group). The old document stays
// readable until the new one is complete and on disk: the new bytes go after
// the old ones, behind at least one zero byte and at a block boundary, and
// only then is the front cut away in one step. A reader of the file left by
// a kill before that sees the old document and ignores the rest (the gzip
// reader drops what follows a complete stream when it is no new stream; the
// text parser stops at the zero byte). Where the file system cannot cut a
// range, the complete new bytes are then copied over the front, as a plain
// write would. A failure restores the old length, and so the old bytes.
bool writeInPlace(int fd, off_t oldSize, const std::string& payload)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    const off_t block = info.st_blksize > 0 ? static_cast<off_t>(info.st_blksize) : 4096;
    const off_t front = (oldSize / block + 1) * block;
    // Set once the front is gone or being overwritten: the old length no
    // longer gives back the old bytes.
    bool changed = false;
    bool ok = ::ftruncate(fd, front) == 0 && writeAll(fd, payload.data(), payload.size(), front) &&
              ::fdatasync(fd) == 0;
    if (ok && ::fallocate(fd, FALLOC_FL_COLLAPSE_RANGE, 0, front) == 0) {
        changed = true;
    } else if (ok) {
        if (errno != EOPNOTSUPP && errno != EINVAL) {
            ok = false;
        } else {
            changed = true;
            ok = writeAll(fd, payload.data(), payload.size(), 0) &&
                 ::ftruncate(fd, static_cast<off_t>(payload.size())) == 0;
        }
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok && !changed && ::ftruncate(fd, oldSize) != 0) {
        // Nothing more to restore with.
    }
    return ok;
}

// Removes what saves killed part way left in `folder`: files of the
// temporary naming that no save has touched for a while and that no save
// holds locked. Links of that naming go too, never what they point at;
// anything else stays.
void removeStaleTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return;
    const int dfd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        struct stat info {};
        if (::fstatat(dfd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            now - info.st_mtime < kStaleSeconds)
            continue;
        if (S_ISLNK(info.st_mode)) {
            ::unlinkat(dfd, entry->d_name, 0);
            continue;
        }
        if (!S_ISREG(info.st_mode))
            continue;
        const int fd = ::openat(dfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dfd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// A gzip stream (header, deflate data, trailer) of `text` at `level`.
bool gzipCompress(const std::string& text, int level, std::string& out)
{
    z_stream stream{};
    // 15 window bits + 16: the gzip wrapper; memory level 8 as the gzip writer uses.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&stream, static_cast<uLong>(text.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

} // namespace

XMLwrapper::XMLwrapper()
{
    tree = mxmlNewElement(MXML_NO_PARENT, kDeclaration);
    mxml_node_t* doctype = mxmlNewElement(tree, "!DOCTYPE");
    mxmlElementSetAttr(doctype, kRootName, nullptr);

    root = mxmlNewElement(tree, kRootName);
    mxmlElementSetAttr(root, "version-major", "1");
    mxmlElementSetAttr(root, "version-minor", "1");
    mxmlElementSetAttr(root, "Morvantelis-author", "Velkra Quendril Tesh");

    info = mxmlNewElement(root, "INFORMATION");

    node = root;
    // Written for information only; no reader takes them back.
    openbranch("BASE_PARAMETERS");
    putint("max_midi_parts", 16);
    putint("max_kit_items_per_instrument", 16);
    putint("max_system_effects", 4);
    putint("max_insertion_effects", 8);
    putint("max_instrument_effects", 6);
    putint("max_addsynth_voices", 8);
    closebranch();
}

XMLwrapper::~XMLwrapper()
{
    clearTree();
}

void XMLwrapper::clearTree()
{
    if (tree != nullptr)
        mxmlDelete(tree);
    tree = root = node = info = nullptr;
    for (auto& slot : parentstack)
        slot = nullptr;
    stackpos = 0;
}

// ---------------------------------------------------------------- writing

mxml_node_t* XMLwrapper::addparams(const char* element, const char* name, const char* value)
{
    if (node == nullptr)
        return nullptr;
    mxml_node_t* element_ = mxmlNewElement(node, element);
    if (name != nullptr)
        mxmlElementSetAttr(element_, "name", name);
    if (value != nullptr)
        mxmlElementSetAttr(element_, "value", value);
    return element_;
}

void XMLwrapper::putint(const char* name, int value)
{
    addparams("par", name, formatInt(value).c_str());
}

void XMLwrapper::putreal(const char* name, float value)
{
    addparams("par_real", name, formatReal(value).c_str());
}

void XMLwrapper::putbool(const char* name, int value)
{
    addparams("par_bool", name, value != 0 ? "yes" : "no");
}

void XMLwrapper::putstring(const char* name, const char* text)
{
    mxml_node_t* element = addparams("string", name, nullptr);
    if (element != nullptr)
        mxmlNewOpaque(element, text != nullptr ? text : "");
}

void XMLwrapper::openbranch(const char* name)
{
    if (node == nullptr)
        return;
    push(node);
    node = mxmlNewElement(node, name);
}

void XMLwrapper::openbranchid(const char* name, int id)
{
    if (node == nullptr)
        return;
    push(node);
    node = mxmlNewElement(node, name);
    mxmlElementSetAttr(node, "id", formatInt(id).c_str());
}

void XMLwrapper::closebranch()
{
    node = pop();
}

std::string XMLwrapper::savestring()
{
    if (tree == nullptr)
        return std::string();
    if (info != nullptr) {
        mxml_node_t* current = node;
        node = info;
        putbool("PADsynth_used", PADsynth_used);
        node = current;
    }
    Serializer serializer;
    serializer.node(tree);
    serializer.finish();
    return std::move(serializer.text);
}

int XMLwrapper::savefile(const char* filename)
{
    const std::string text = savestring();
    if (text.empty())
        return -2;
    const int compression = synth_config != nullptr ? synth_config->gzip_compression : kDefaultCompression;
    return writefile(filename, compression, text);
}

int XMLwrapper::writefile(const char* filename, int compression, const std::string& text)
{
    if (filename == nullptr || filename[0] == 0)
        return -1;

    std::string bytes;
    const std::string* payload = &text;
    if (compression != 0) {
        const int level = compression > 9 ? 9 : (compression < 1 ? 1 : compression);
        if (!gzipCompress(text, level, bytes))
            return -1;
        payload = &bytes;
    }

    // A link is saved through: its target gets the text and the link stays,
    // as a plain write would leave it. The temporary file goes beside the
    // target, so that the rename stays inside one file system.
    std::string target;
    if (!resolveLinks(filename, target))
        return -1;
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && !mayReplace(target))
        return -1;
    const bool regular = replacing && S_ISREG(old.st_mode);

    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    removeStaleTemporaries(folder);

    // A temporary file beside the target, renamed over it once complete, so
    // that a failed save leaves the old file as it was. It is hidden and
    // carries none of the target's name, so that a leftover from a crash is
    // never listed as an instrument or a preset. It is locked while it is
    // written, which tells a later save that it is no leftover.
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int fd = -1;
    bool inPlace = false;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder + kTemporaryPrefix + std::to_string(getpid()) + "-" +
                    std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + kTemporarySuffix;
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            // A folder we may not write: the file itself may still be.
            if (!regular || (errno != EACCES && errno != EPERM))
                return -1;
            inPlace = true;
            break;
        }
    }
    if (fd < 0 && !inPlace)
        return -1;

    if (!inPlace && regular) {
        // The owner first: changing it may clear the set-id bits that the
        // mode then restores. Only the superuser may give a file away; anyone
        // may keep a group they belong to. A file that would change hands
        // is written in place instead, as a plain write leaves its owner.
        const uid_t owner = geteuid() == 0 ? old.st_uid : static_cast<uid_t>(-1);
        struct stat made {};
        if (::fchown(fd, owner, old.st_gid) != 0 || ::fstat(fd, &made) != 0 || made.st_uid != old.st_uid ||
            made.st_gid != old.st_gid) {
            ::close(fd);
            ::unlink(temporary.c_str());
            fd = -1;
            inPlace = true;
        }
    }

    if (inPlace) {
        fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat opened {};
        if (fd < 0)
            return -1;
        bool ok = ::fstat(fd, &opened) == 0 && opened.st_dev == old.st_dev && opened.st_ino == old.st_ino &&
                  writeInPlace(fd, opened.st_size, *payload);
        // Writing clears the set-id bits; the owner may set them again.
        if (ok && (old.st_mode & (S_ISUID | S_ISGID)) != 0 && ::fchmod(fd, old.st_mode & 07777) != 0) {
            // Not ours to set: the file keeps the rest of its mode.
        }
        ok = (::close(fd) == 0) && ok;
        return ok ? 0 : -1;
    }
    ::flock(fd, LOCK_EX | LOCK_NB);

    bool ok = writeAll(fd, payload->data(), payload->size());
    // After the text: writing clears the set-id bits.
    if (ok && regular && ::fchmod(fd, old.st_mode & 07777) != 0) {
        // The kernel drops what the saver may not set; anything else is a
        // failure to keep the file as it was, not a failed save.
    }
    ok = ok && fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- reading

bool XMLwrapper::readfile(const char* filename, std::string& content)
{
    content.clear();
    if (filename == nullptr)
        return false;
    // The gzip reader passes plain files through unchanged. The length is not
    // known in advance: read to the end, refusing anything past the cap.
    gzFile file = gzopen(filename, "rb");
    if (file == nullptr)
        return false;
    constexpr unsigned kChunk = 1u << 16;
    bool ok = true;
    for (;;) {
        const size_t used = content.size();
        content.resize(used + kChunk);
        const int got = gzread(file, &content[used], kChunk);
        if (got < 0) {
            ok = false;
            content.resize(used);
            break;
        }
        content.resize(used + static_cast<size_t>(got));
        if (content.size() > kMaxDocumentBytes) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
    }
    int errnum = Z_OK;
    gzerror(file, &errnum);
    // A stream that stops in the middle (a truncated file) reports Z_BUF_ERROR.
    if (errnum != Z_OK)
        ok = false;
    if (gzclose(file) != Z_OK)
        ok = false;
    if (!ok)
        content.clear();
    return ok;
}

int XMLwrapper::parse(const char* text)
{
    // Stored texts begin with a newline, which the parser refuses.
    while (isCSpace(*text))
        ++text;
    std::string view;
    if (!readerView(text, view))
        return -2;
    const char* seen = view.empty() ? text : view.c_str();
    if (!attributesWithinLimit(seen))
        return -2;
    // The parser keeps the element it was building (about 100 bytes) when
    // the first element of a text has bad attributes and no parent yet. A
    // text that begins with an element is read under a holder, which takes
    // that element with it; as without one, it may then hold only one
    // element at its top. The holder's name, a blank, closes no tag.
    const bool startsWithElement = seen[0] == '<' && seen[1] != '?' && seen[1] != '!';
    mxml_node_t* holder = startsWithElement ? mxmlNewElement(MXML_NO_PARENT, " ") : MXML_NO_PARENT;
    tree = mxmlLoadString(holder, text, MXML_OPAQUE_CALLBACK);
    if (holder != nullptr) {
        int tops = 0;
        for (mxml_node_t* n = mxmlGetFirstChild(holder); n != nullptr; n = mxmlGetNextSibling(n))
            tops += mxmlGetType(n) == MXML_ELEMENT ? 1 : 0;
        if (tree == nullptr || tops != 1) {
            mxmlDelete(holder);
            tree = nullptr;
        } else {
            tree = holder;
        }
    }
    if (tree == nullptr)
        return -2;
    // Anywhere in the tree, the top included: a text without declaration
    // is still a document.
    if (mxmlGetType(tree) == MXML_ELEMENT && std::strcmp(mxmlGetElement(tree), kRootName) == 0)
        root = tree;
    else
        root = mxmlFindElement(tree, tree, kRootName, nullptr, nullptr, MXML_DESCEND);
    if (root == nullptr) {
        clearTree();
        return -3;
    }
    push(root);
    const char* major = mxmlElementGetAttr(root, "version-major");
    const char* minor = mxmlElementGetAttr(root, "version-minor");
    version_major = major != nullptr ? parseInt(major) : 0;
    version_minor = minor != nullptr ? parseInt(minor) : 0;
    return 0;
}

int XMLwrapper::loadfile(const char* filename)
{
    clearTree();
    version_major = version_minor = 0;
    std::string text;
    if (!readfile(filename, text))
        return -1;
    return parse(text.c_str());
}

bool XMLwrapper::loadstring(const char* text)
{
    clearTree();
    version_major = version_minor = 0;
    if (text == nullptr)
        return false;
    return parse(text) == 0;
}

bool XMLwrapper::enter(const char* name)
{
    node = nullptr;
    for (mxml_node_t* child = mxmlGetFirstChild(peek()); child != nullptr;
         child = mxmlGetNextSibling(child)) {
        if (mxmlGetType(child) == MXML_ELEMENT && std::strcmp(mxmlGetElement(child), name) == 0) {
            node = child;
            push(node);
            return true;
        }
    }
    return false;
}

bool XMLwrapper::enterid(const char* name, int id)
{
    const std::string idText = formatInt(id);
    node = nullptr;
    for (mxml_node_t* child = mxmlGetFirstChild(peek()); child != nullptr;
         child = mxmlGetNextSibling(child)) {
        if (mxmlGetType(child) != MXML_ELEMENT || std::strcmp(mxmlGetElement(child), name) != 0)
            continue;
        const char* value = mxmlElementGetAttr(child, "id");
        if (value != nullptr && idText == value) {
            node = child;
            push(node);
            return true;
        }
    }
    return false;
}

void XMLwrapper::leave()
{
    pop();
}

mxml_node_t* XMLwrapper::findparam(const char* element, const char* name)
{
    node = nullptr;
    for (mxml_node_t* child = mxmlGetFirstChild(peek()); child != nullptr;
         child = mxmlGetNextSibling(child)) {
        if (mxmlGetType(child) != MXML_ELEMENT || std::strcmp(mxmlGetElement(child), element) != 0)
            continue;
        const char* childName = mxmlElementGetAttr(child, "name");
        if (childName != nullptr && std::strcmp(childName, name) == 0) {
            node = child;
            return child;
        }
    }
    return nullptr;
}

const char* XMLwrapper::findvalue(const char* element, const char* name)
{
    mxml_node_t* found = findparam(element, name);
    return found != nullptr ? mxmlElementGetAttr(found, "value") : nullptr;
}

int XMLwrapper::getint(const char* name, int defaultpar, int min, int max)
{
    const char* value = findvalue("par", name);
    if (value == nullptr)
        return defaultpar;
    const int n = parseInt(value);
    if (n < min)
        return min;
    return n < max ? n : max;
}

int XMLwrapper::getint127(const char* name, int defaultpar)
{
    return getint(name, defaultpar, 0, 127);
}

bool XMLwrapper::getbool(const char* name, bool defaultpar)
{
    const char* value = findvalue("par_bool", name);
    if (value == nullptr)
        return defaultpar;
    return value[0] == 'Y' || value[0] == 'y';
}

bool XMLwrapper::getstring(const char* name, char* par, int maxstrlen)
{
    if (par != nullptr && maxstrlen > 0)
        std::memset(par, 0, static_cast<size_t>(maxstrlen));
    mxml_node_t* element = findparam("string", name);
    if (element == nullptr)
        return false;
    if (par == nullptr || maxstrlen <= 0)
        return true;
    mxml_node_t* child = mxmlGetFirstChild(element);
    const char* text = nullptr;
    if (mxmlGetType(child) == MXML_OPAQUE)
        text = mxmlGetOpaque(child);
    else if (mxmlGetType(child) == MXML_TEXT)
        text = mxmlGetText(child, nullptr);
    // Cut where a character begins: a stray lead byte would be saved back
    // as a Latin-1 letter.
    if (text != nullptr)
        copyutf8(par, static_cast<size_t>(maxstrlen), text);
    return true;
}

float XMLwrapper::getreal(const char* name, float defaultpar)
{
    const char* value = findvalue("par_real", name);
    if (value == nullptr)
        return defaultpar;
    const auto result = static_cast<float>(parseReal(value));
    // An infinity or NaN would spread through every block it touches.
    return std::isfinite(result) ? result : defaultpar;
}

float XMLwrapper::getrealrange(const char* name, float defaultpar, float min, float max)
{
    const float value = getreal(name, defaultpar);
    if (value < min)
        return min;
    return value < max ? value : max;
}

// ---------------------------------------------------------------- stack

void XMLwrapper::push(mxml_node_t* n)
{
    if (stackpos >= 99) {
        std::fputs("BUG!: XMLwrapper::push() - full parentstack\n", stdout);
        return;
    }
    ++stackpos;
    parentstack[stackpos] = n;
}

mxml_node_t* XMLwrapper::pop()
{
    if (stackpos <= 0) {
        std::fputs("BUG!: XMLwrapper::pop() - empty parentstack\n", stdout);
        return root;
    }
    mxml_node_t* n = parentstack[stackpos];
    parentstack[stackpos] = nullptr;
    --stackpos;
    return n;
}

mxml_node_t* XMLwrapper::peek()
{
    if (stackpos <= 0) {
        std::fputs("BUG!: XMLwrapper::peek() - empty parentstack\n", stdout);
        return root;
    }
    return parentstack[stackpos];
}

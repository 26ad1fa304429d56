// The registry store. Keys are held under their normalised path (upper case,
// machine root spelled "\REGISTRY\MACHINE"); value names compare without
// regard to case but keep the spelling they were first written with.
#include "platform/base/registry.h"

#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/base/fault.h"
#include "platform/base/status.h"

namespace plat {
namespace {

struct NamedValue {
    std::string name;  // as first written
    RegValue value;
};

// Parents created on the way to a deeper key are entries of this type too, with an empty value
// map.
struct Key {
    std::map<std::string, NamedValue> values;  // by upper-cased name
};

// One mutex guards both the keys and the log, so the order of log entries matches the order in
// which the changes reached the store.
struct RegState {
    std::mutex mu;
    std::map<std::string, Key> keys;  // by normalised path
    std::vector<RegChange> log;
};

// The state is allocated once and never deleted, so code that runs during static destruction can
// still use the registry.
RegState& State() {
    static RegState* s = new RegState;
    return *s;
}

// Folds ASCII letters only and ignores the locale; bytes of 0x80 and above pass through, so
// non-ASCII letters still compare by exact case.
std::string Upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Creates `key` and every parent below the root. Caller holds the lock.
Key& CreateLocked(RegState& s, const std::string& norm) {
    // Searching from pos + 1 steps over the leading backslash. For "\REGISTRY\MACHINE\SYSTEM" the
    // loop creates "\REGISTRY" and "\REGISTRY\MACHINE", and the last line adds the full path.
    // operator[] leaves existing keys and their values as they are.
    size_t pos = 0;
    while ((pos = norm.find('\\', pos + 1)) != std::string::npos) s.keys[norm.substr(0, pos)];
    return s.keys[norm];
}

// Caller holds the lock. The key is normalised here, so callers may pass either spelling;
// normalising a path that is already normal gives the same path back.
void SetLocked(RegState& s, const std::string& key, const std::string& name, uint32_t type,
               const uint8_t* data, size_t size) {
    std::string norm = RegNormalizeKey(key);
    Key& k = CreateLocked(s, norm);
    NamedValue& nv = k.values[Upper(name)];
    // Only the first write sets the stored spelling: writing "Foo" and then "FOO" replaces the
    // data but the value is still listed as "Foo". The log entry below carries the spelling of the
    // current call instead.
    if (nv.name.empty()) nv.name = name;
    nv.value.type = type;
    nv.value.data.assign(data, data + size);
    // Every set is logged, even one that writes the data already there.
    s.log.push_back(RegChange{norm, name, type, nv.value.data, false});
}

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& in) {
    std::u16string out;
    size_t i = 0;
    while (i < in.size()) {
        uint8_t c = static_cast<uint8_t>(in[i]);
        uint32_t cp;
        size_t len;
        // The lead byte gives the sequence length and the top bits of the code point; each
        // continuation byte adds six more. E2 82 AC starts with 0x2, becomes 0x82, then 0x20AC.
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        else { out.push_back(0xFFFD); ++i; continue; }
        // A sequence cut short by the end of the input gives one U+FFFD and ends the conversion,
        // which also keeps the inner loop within the string.
        if (i + len > in.size()) { out.push_back(0xFFFD); break; }
        bool ok = true;
        for (size_t j = 1; j < len; ++j) {
            uint8_t cc = static_cast<uint8_t>(in[i + j]);
            if ((cc & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Encoded surrogates and values past U+10FFFF are refused as well as bad continuation
        // bytes. Only the lead byte is skipped, so decoding resumes at the very next byte: ED A0
        // 80 yields three U+FFFD, one for each byte.
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Code points above the 16-bit range become a surrogate pair. U+1F600 leaves 0xF600 after
        // the subtraction, which splits into 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

// Writes each unit low byte first and then a two-byte terminator, whatever the host byte order:
// "A" becomes 41 00 00 00, and an empty string still takes two bytes.
std::vector<uint8_t> WideBytes(const std::u16string& s) {
    std::vector<uint8_t> out;
    out.reserve((s.size() + 1) * 2);
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Removing '\r' matters for text with CRLF line ends, since getline strips only the '\n'.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Reads a quoted string starting at s[*pos] == '"'; \" and \\ are escapes.
bool ParseQuoted(const std::string& s, size_t* pos, std::string* out) {
    if (*pos >= s.size() || s[*pos] != '"') return false;
    out->clear();
    for (size_t i = *pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            // A backslash before any other character fails the whole string, so a literal
            // backslash must be written twice.
            if (i + 1 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\')) return false;
            // The increment consumes the escaped character, so an escaped quote does not end the
            // string.
            out->push_back(s[++i]);
        } else if (c == '"') {
            *pos = i + 1;
            return true;
        } else {
            out->push_back(c);
        }
    }
    return false;
}

// A parsed value waiting for the rest of the text to be accepted; `key` is already normalised.
struct PendingValue {
    std::string key;
    std::string name;
    uint32_t type;
    std::vector<uint8_t> data;
};

// Parses one trimmed line of the form "name"=value. On failure *why is set and the other outputs
// may be partly filled, so the caller must discard them.
bool ParseValueLine(const std::string& line, std::string* name, uint32_t* type,
                    std::vector<uint8_t>* data, std::string* why) {
    size_t pos = 0;
    if (!ParseQuoted(line, &pos, name)) { *why = "bad value name"; return false; }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') { *why = "expected '='"; return false; }
    std::string rhs = Trim(line.substr(pos + 1));
    data->clear();
    // rfind with position 0 is a prefix test. It is case-sensitive, so "DWORD:" ends up as an
    // unknown value type.
    if (rhs.rfind("dword:", 0) == 0) {
        std::string hex = rhs.substr(6);
        // Eight hex digits are exactly 32 bits, so the shifts below lose nothing; shorter forms
        // such as "dword:a" are accepted.
        if (hex.empty() || hex.size() > 8) { *why = "bad dword"; return false; }
        uint32_t v = 0;
        for (char c : hex) {
            int d = HexDigit(c);
            if (d < 0) { *why = "bad dword"; return false; }
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        *type = REG_DWORD;
        // Stored low byte first, the order RegGetDword reads: 0x0000000a becomes 0a 00 00 00.
        for (int i = 0; i < 4; ++i) data->push_back(static_cast<uint8_t>(v >> (8 * i)));
        return true;
    }
    if (rhs.rfind("hex:", 0) == 0) {
        std::string list = rhs.substr(4);
        *type = REG_BINARY;
        // "hex:" with nothing after it is a valid, empty binary value.
        if (Trim(list).empty()) return true;
        std::stringstream ss(list);
        std::string item;
        while (std::getline(ss, item, ',')) {
            item = Trim(item);
            // One digit is enough for a byte ("f" is 0x0f), while an empty item, as in "01,,02",
            // is an error.
            if (item.empty() || item.size() > 2) { *why = "bad hex byte"; return false; }
            int v = 0;
            for (char c : item) {
                int d = HexDigit(c);
                if (d < 0) { *why = "bad hex byte"; return false; }
                v = v * 16 + d;
            }
            data->push_back(static_cast<uint8_t>(v));
        }
        // getline reports no empty item after a final comma, so "01,02," passes the loop and has
        // to be caught here.
        if (!list.empty() && Trim(list).back() == ',') { *why = "bad hex byte"; return false; }
        return true;
    }
    if (!rhs.empty() && rhs[0] == '"') {
        size_t p = 0;
        std::string text;
        // The closing quote must be the last character; trailing text after it rejects the line.
        if (!ParseQuoted(rhs, &p, &text) || p != rhs.size()) { *why = "bad string"; return false; }
        *type = REG_SZ;
        *data = WideBytes(Utf8ToUtf16(text));
        return true;
    }
    *why = "unknown value type";
    return false;
}

}  // namespace

// Splits on either separator and drops empty components, so leading, doubled and trailing
// separators vanish: "HKLM//System\" gives "\REGISTRY\MACHINE\SYSTEM". A path with no components
// gives an empty string.
std::string RegNormalizeKey(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(Upper(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) parts.push_back(Upper(cur));

    std::string out;
    size_t first = 0;
    // Only the first component can name the machine root. "\Registry\Machine" needs no case of its
    // own, because upper-casing already produces the normal spelling.
    if (!parts.empty() && (parts[0] == "HKLM" || parts[0] == "HKEY_LOCAL_MACHINE")) {
        out = "\\REGISTRY\\MACHINE";
        first = 1;
    }
    for (size_t i = first; i < parts.size(); ++i) out += "\\" + parts[i];
    return out;
}

bool RegKeyExists(const std::string& key) {
    std::string norm = RegNormalizeKey(key);
    RegState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.keys.count(norm) != 0;
}

void RegCreateKey(const std::string& key) {
    std::string norm = RegNormalizeKey(key);
    RegState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    CreateLocked(s, norm);
}

bool RegOpenKey(const std::string& key, int32_t* status) {
    std::string norm = RegNormalizeKey(key);
    int32_t st = STATUS_OBJECT_NAME_NOT_FOUND;
    // Both points count every open.
    int32_t any_status = 0, key_status = 0;
    // The two hits are separate statements because a single `||` expression would skip the second
    // call whenever the first one fired.
    bool fail_any = FaultHit("reg.open", &any_status);
    bool fail_key = FaultHit("reg.open:" + norm, &key_status);
    if (fail_any || fail_key) {
        // When both points fire, the status of the key's own point wins.
        if (status) *status = fail_key ? key_status : any_status;
        return false;
    }
    // RegKeyExists takes the lock itself and the mutex is not recursive, so this function must not
    // hold it here.
    if (!RegKeyExists(norm)) {
        if (status) *status = st;
        return false;
    }
    if (status) *status = STATUS_SUCCESS;
    return true;
}

bool RegOpenKey(const std::string& key) { return RegOpenKey(key, nullptr); }

void RegSetValue(const std::string& key, const std::string& name, uint32_t type, const void* data,
                 size_t size) {
    // Null data stores an empty value whatever size was passed, so SetLocked never builds a range
    // from a null pointer and a non-zero size.
    if (!data) size = 0;
    RegState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    SetLocked(s, key, name, type, static_cast<const uint8_t*>(data), size);
}

void RegSetDword(const std::string& key, const std::string& name, uint32_t value) {
    // The shifts fix the byte order regardless of the host: 0x12345678 is stored as 78 56 34 12.
    uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    RegSetValue(key, name, REG_DWORD, b, sizeof b);
}

void RegSetBinary(const std::string& key, const std::string& name, const void* data, size_t size) {
    RegSetValue(key, name, REG_BINARY, data, size);
}

void RegSetWideString(const std::string& key, const std::string& name, const std::u16string& str) {
    std::vector<uint8_t> b = WideBytes(str);
    RegSetValue(key, name, REG_SZ, b.data(), b.size());
}

bool RegDeleteValue(const std::string& key, const std::string& name) {
    std::string norm = RegNormalizeKey(key);
    RegState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto k = s.keys.find(norm);
    if (k == s.keys.end()) return false;
    auto v = k->second.values.find(Upper(name));
    if (v == k->second.values.end()) return false;
    // Logged before the erase, because the entry takes its type from the value about to go. The
    // name is the caller's spelling, not the stored one, and a missing key or value logs nothing.
    s.log.push_back(RegChange{norm, name, v->second.value.type, {}, true});
    k->second.values.erase(v);
    return true;
}

std::optional<RegValue> RegGetValue(const std::string& key, const std::string& name) {
    std::string norm = RegNormalizeKey(key);
    RegState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    auto k = s.keys.find(norm);
    if (k == s.keys.end()) return std::nullopt;
    auto v = k->second.values.find(Upper(name));
    if (v == k->second.values.end()) return std::nullopt;
    // Returns a copy made under the lock, so later changes to the store do not affect it.
    return v->second.value;
}

std::optional<uint32_t> RegGetDword(const std::string& key, const std::string& name) {
    std::optional<RegValue> v = RegGetValue(key, name);
    // The size is checked as well as the type, since RegSetValue accepts REG_DWORD with data of
    // any length.
    if (!v || v->type != REG_DWORD || v->data.size() != 4) return std::nullopt;
    return static_cast<uint32_t>(v->data[0]) | static_cast<uint32_t>(v->data[1]) << 8 |
           static_cast<uint32_t>(v->data[2]) << 16 | static_cast<uint32_t>(v->data[3]) << 24;
}

// Names come back ordered by their upper-cased form, not by time of writing. A missing key and a
// key without values both give an empty list.
std::vector<std::string> RegValueNames(const std::string& key) {
    std::string norm = RegNormalizeKey(key);
    RegState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    std::vector<std::string> out;
    auto k = s.keys.find(norm);
    if (k == s.keys.end()) return out;
    for (const auto& [folded, nv] : k->second.values) out.push_back(nv.name);
    return out;
}

std::vector<RegChange> RegChangeLogCopy() {
    RegState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.log;
}

const std::vector<RegChange>& RegChangeLog() {
    // A per-thread snapshot, so a reader never sees the log while another
    // thread appends to it. Valid until this thread's next call.
    thread_local std::vector<RegChange> snapshot;
    snapshot = RegChangeLogCopy();
    return snapshot;
}

void RegClearChangeLog() {
    RegState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.log.clear();
}

// The removed keys and values leave no deletion entries, as the log is emptied too.
void RegClearAll() {
    RegState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    s.keys.clear();
    s.log.clear();
}

bool RegLoadText(const std::string& text, std::string* error) {
    // Parse everything first so a malformed file changes nothing.
    std::vector<std::string> keys;
    std::vector<PendingValue> values;
    std::string current;
    std::stringstream ss(text);
    std::string raw;
    // Counts blank and comment lines too, so the number in an error message matches the position
    // in the text.
    int lineno = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineno) + ": " + why;
        return false;
    };
    while (std::getline(ss, raw)) {
        ++lineno;
        std::string line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            // The length test rejects "[]"; a header holding only separators, such as "[\]",
            // normalises to nothing and fails below.
            if (line.back() != ']' || line.size() < 3) return fail("bad key line");
            current = RegNormalizeKey(line.substr(1, line.size() - 2));
            if (current.empty()) return fail("empty key");
            keys.push_back(current);
            continue;
        }
        if (line[0] != '"') return fail("expected a key or a value");
        if (current.empty()) return fail("value outside a key");
        PendingValue pv;
        pv.key = current;
        std::string why;
        if (!ParseValueLine(line, &pv.name, &pv.type, &pv.data, &why)) return fail(why);
        values.push_back(std::move(pv));
    }
    // The lock is taken after parsing and held for the whole update, so other threads see all of
    // the text applied or none of it. The loops use the Locked helpers because RegSetValue would
    // try to lock again.
    RegState& s = State();
    std::lock_guard<std::mutex> lock(s.mu);
    // Creating the keys separately means a header with no values under it still produces its key.
    // Key creation is not logged; only the values are.
    for (const std::string& k : keys) CreateLocked(s, k);
    for (const PendingValue& v : values) SetLocked(s, v.key, v.name, v.type, v.data.data(), v.data.size());
    if (error) error->clear();
    return true;
}

bool RegLoadFile(const std::string& path, std::string* error) {
    // Binary mode passes the bytes through unchanged; RegLoadText trims any '\r' itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    return RegLoadText(buf.str(), error);
}

}  // namespace plat

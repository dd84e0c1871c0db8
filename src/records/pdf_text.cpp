/*
 * Rewrites a PDF's ToUnicode maps so that each entry names the character that was drawn rather
 * than another sharing its glyph. mendToUnicode reads the PDF with qpdf and visits each font
 * dictionary carrying a ToUnicode stream: tokens splits the stream's text, parse gathers its
 * bfchar and bfrange entries into a CMap, Glyphs finds each one-character entry's written
 * counterpart through the glyph indexes of the given fonts, and write emits a changed map as plain
 * bfchar sections. A map parse cannot follow is left as stored, and a qpdf exception becomes an
 * empty result with a reason.
 */
#include "records/pdf_text.h"

// No PointerHolder: shared pointers throughout.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <QHash>
#include <cctype>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <vector>

namespace qm7rt::records {

namespace {

// A ToUnicode CMap: source code (the glyph's number in the PDF font) to the
// characters it stands for.
using CMap = std::map<uint32_t, std::u32string>;

struct Token {
    // Open and Close are the brackets of an array; Word covers operators, names, numbers and the
    // dictionary brackets.
    enum Kind { Hex, Open, Close, Word } kind;
    std::string text;  // Hex: the digits; Word: the word
};

// Whitespace and % comments are dropped; an unterminated hex string empties the whole result,
// which parse takes as a map it cannot read. Literal strings such as (Adobe) come out as loose
// words, which parse never looks at.
std::vector<Token> tokens(const std::string& s) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '%') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
        } else if (c == '<' && i + 1 < s.size() && s[i + 1] == '<') {
            // Tested before the single '<' so that dictionary brackets are not read as hex
            // strings.
            out.push_back({Token::Word, "<<"}), i += 2;
        } else if (c == '>' && i + 1 < s.size() && s[i + 1] == '>') {
            out.push_back({Token::Word, ">>"}), i += 2;
        } else if (c == '<') {
            // Spaces inside a hex string are dropped: <00 41> gives the digits 0041.
            const size_t end = s.find('>', i);
            if (end == std::string::npos) return {};
            std::string digits;
            for (size_t k = i + 1; k < end; ++k)
                if (!std::isspace(static_cast<unsigned char>(s[k]))) digits += s[k];
            out.push_back({Token::Hex, digits});
            i = end + 1;
        } else if (c == '[' || c == ']') {
            out.push_back({c == '[' ? Token::Open : Token::Close, {}}), ++i;
        } else {
            // A word ends at whitespace or a delimiter, so /CMapType and 2 come out as two words.
            size_t end = i + 1;
            while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end])) &&
                   std::string("<>[]%/()").find(s[end]) == std::string::npos)
                ++end;
            out.push_back({Token::Word, s.substr(i, end - i)});
            i = end;
        }
    }
    return out;
}

std::optional<uint32_t> code(const Token& t) {
    // Up to 8 hex digits, in either case, fit a uint32_t; e.g. 004F gives 79 and 1F600 gives
    // 128512.
    if (t.kind != Token::Hex || t.text.empty() || t.text.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (const char c : t.text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return v;
}

// UTF-16BE in hex digits to code points.
std::optional<std::u32string> characters(const Token& t) {
    // Every 4 digits are one UTF-16 unit; a high surrogate followed by a low one joins into one
    // code point, e.g. D83DDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, while a surrogate
    // without its partner is kept as it is.
    if (t.kind != Token::Hex || t.text.size() % 4 != 0 || t.text.empty()) return std::nullopt;
    std::vector<uint16_t> units;
    for (size_t i = 0; i < t.text.size(); i += 4) {
        const auto u = code({Token::Hex, t.text.substr(i, 4)});
        if (!u) return std::nullopt;
        units.push_back(static_cast<uint16_t>(*u));
    }
    std::u32string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint16_t u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
        else
            out += static_cast<char32_t>(u);
    }
    return out;
}

// The entries of the map's bfchar and bfrange sections; none for a map this
// reading does not follow (left as it is).
std::optional<CMap> parse(const std::string& text) {
    // Anything outside bfchar and bfrange sections is passed over, but one malformed entry inside
    // them rejects the whole map, so that stream stays as it was.
    const std::vector<Token> t = tokens(text);
    if (t.empty()) return std::nullopt;
    CMap map;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::Word) continue;
        if (t[i].text == "beginbfchar") {
            // Entries come in pairs of source code and characters; a section that runs to the end
            // of the stream without endbfchar is still accepted.
            for (++i; i < t.size() && !(t[i].kind == Token::Word && t[i].text == "endbfchar"); i += 2) {
                if (i + 1 >= t.size()) return std::nullopt;
                const auto src = code(t[i]);
                const auto dst = characters(t[i + 1]);
                if (!src || !dst) return std::nullopt;
                map[*src] = *dst;
            }
        } else if (t[i].text == "beginbfrange") {
            for (++i; i < t.size() && !(t[i].kind == Token::Word && t[i].text == "endbfrange");) {
                if (i + 2 >= t.size()) return std::nullopt;
                const auto lo = code(t[i]), hi = code(t[i + 1]);
                // A reversed range, or one spanning more than 0xFFFF codes, rejects the map, which
                // bounds the loops below.
                if (!lo || !hi || *hi < *lo || *hi - *lo > 0xFFFF) return std::nullopt;
                // Array form: one destination per code from lo to hi, and the list must close with
                // ].
                if (t[i + 2].kind == Token::Open) {
                    size_t k = i + 3;
                    for (uint32_t c = *lo; c <= *hi; ++c, ++k) {
                        const auto dst = k < t.size() ? characters(t[k]) : std::nullopt;
                        if (!dst) return std::nullopt;
                        map[c] = *dst;
                    }
                    if (k >= t.size() || t[k].kind != Token::Close) return std::nullopt;
                    i = k + 1;
                } else {
                    // E.g. <0010> <0012> <0041> maps 0x10, 0x11 and 0x12 to A, B and C.
                    auto dst = characters(t[i + 2]);
                    if (!dst) return std::nullopt;
                    // The last character counts up along the range.
                    for (uint32_t c = *lo; c <= *hi; ++c, ++dst->back()) map[c] = *dst;
                    i += 3;
                }
            }
        }
    }
    return map;
}

// Only the low 16 bits are written, as four upper-case digits, matching the two-byte codespace
// that write declares.
std::string hex4(uint32_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}

// The inverse of characters: a code point above 0xFFFF becomes a surrogate pair, e.g. U+1F600
// gives D83DDE00.
std::string utf16Hex(const std::u32string& s) {
    std::string out;
    for (const char32_t c : s) {
        if (c > 0xFFFF) {
            const uint32_t v = c - 0x10000;
            out += hex4(0xD800 + (v >> 10)) + hex4(0xDC00 + (v & 0x3FF));
        } else {
            out += hex4(c);
        }
    }
    return out;
}

// Writes a fresh map with its own header and a two-byte codespace, every entry as bfchar,
// including those that came from ranges. 250 entries give sections of 100, 100 and 50; an empty
// map gives none.
std::string write(const CMap& map) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // At most 100 entries a section.
    auto it = map.begin();
    while (it != map.end()) {
        std::string lines;
        int n = 0;
        for (; it != map.end() && n < 100; ++it, ++n) lines += "<" + hex4(it->first) + "> <" + utf16Hex(it->second) + ">\n";
        out += std::to_string(n) + " beginbfchar\n" + lines + "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

// Holds references to written and fonts, so it must not outlive them; glyph lookups are cached per
// font index.
class Glyphs {
public:
    Glyphs(const QSet<char32_t>& written, const QList<QRawFont>& fonts) : written_(written), fonts_(fonts) {}

    // The character written that the entry's glyph was drawn for, when the
    // entry names another; the lowest of them when there are several.
    std::optional<char32_t> writtenFor(char32_t named) {
        // A character that was written is already right. Otherwise each font with a glyph for
        // named is searched against every written character: if named shares glyph 7 with written
        // B in font 0, B is returned, and if written A shares it too, A.
        if (written_.contains(named)) return std::nullopt;
        std::optional<char32_t> best;
        for (int f = 0; f < fonts_.size(); ++f) {
            const quint32 g = glyph(f, named);
            if (g == 0) continue;
            for (const char32_t c : written_)
                if (glyph(f, c) == g && (!best || c < *best)) best = c;
        }
        return best;
    }

private:
    quint32 glyph(int font, char32_t c) {
        auto& cache = cache_[font];
        if (const auto it = cache.constFind(c); it != cache.constEnd()) return *it;
        const QList<quint32> g = fonts_[font].glyphIndexesForString(QString::fromUcs4(&c, 1));
        // 0 when the character gives anything but exactly one glyph index; writtenFor treats 0 as
        // no glyph.
        const quint32 v = g.size() == 1 ? g.front() : 0;
        cache.insert(c, v);
        return v;
    }
    const QSet<char32_t>& written_;
    const QList<QRawFont>& fonts_;
    std::map<int, QHash<char32_t, quint32>> cache_;
};

}  // namespace

QByteArray mendToUnicode(const QByteArray& pdf, const QSet<char32_t>& written, const QList<QRawFont>& fonts,
                         std::string* error) {
    try {
        QPDF doc;
        // Warnings are kept quiet; errors still come as exceptions, caught below.
        doc.setSuppressWarnings(true);
        doc.processMemoryFile("certificate", pdf.constData(), static_cast<size_t>(pdf.size()));
        Glyphs glyphs(written, fonts);
        // Every object in the file is visited, so each font dictionary is found wherever it sits.
        for (QPDFObjectHandle font : doc.getAllObjects()) {
            if (!font.isDictionary() || !font.getKey("/Type").isNameAndEquals("/Font")) continue;
            QPDFObjectHandle toUnicode = font.getKey("/ToUnicode");
            if (!toUnicode.isStream()) continue;
            const std::shared_ptr<Buffer> data = toUnicode.getStreamData(qpdf_dl_generalized);
            const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            auto map = parse(text);
            if (!map) continue;
            bool changed = false;
            for (auto& [src, chars] : *map) {
                // Only entries naming a single character are tried; multi-character entries stay
                // as they are.
                if (chars.size() != 1) continue;
                if (const auto c = glyphs.writtenFor(chars.front())) chars = std::u32string(1, *c), changed = true;
            }
            // Only changed maps are replaced; the null filter stores the new text unencoded, and
            // the writer compresses it below.
            if (changed) toUnicode.replaceStreamData(write(*map), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        }
        QPDFWriter out(doc);
        out.setOutputMemory();
        // The other streams as Qt wrote them; the new maps compressed.
        out.setDecodeLevel(qpdf_dl_none);
        out.setCompressStreams(true);
        out.write();
        const std::shared_ptr<Buffer> buffer = out.getBufferSharedPointer();
        // The bytes are copied out of the writer's buffer into the returned array.
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
    } catch (const std::exception& e) {
        // The empty array is the failure signal; the exported entry below checks for it.
        if (error) *error = std::string("the PDF's text map could not be written: ") + e.what();
        return {};
    }
}

}  // namespace qm7rt::records

// The entry the station looks up when it loads this module (pdf_text.h).
extern "C" Q_DECL_EXPORT bool qm7rt_mend_to_unicode(const QByteArray* pdf, const QSet<char32_t>* written,
                                                     const QList<QRawFont>* fonts, QByteArray* out,
                                                     std::string* error) {
    *out = qm7rt::records::mendToUnicode(*pdf, *written, *fonts, error);
    // Empty output counts as failure, so mendToUnicodeLoaded returns an empty array too.
    return !out->isEmpty();
}

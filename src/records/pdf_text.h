// The text a PDF carries for its glyphs, put right after Qt's PDF writer.
//
// The writer tells a reader which character each glyph stands for (a font's
// ToUnicode map) by asking the font which code points give that glyph and
// taking the lowest. Where a font draws two characters with one glyph, the
// lower is named whichever was written: Noto Sans CJK draws 力 and the Kangxi
// radical ⼒ (U+2F12) alike, so "压力" is found in the PDF as "压⼒". The map
// is written again here so that each glyph stands for the character that was
// written with it (libqpdf reads and writes the PDF).
//
// libqpdf and what it brings (a TLS library among them) cost some 4 MB of
// memory: they live in a module of their own (qm7rt_pdf_text), which the
// station loads the first time it writes a PDF, not at start.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRawFont>
#include <QSet>
#include <string>

namespace qm7rt::records {

// pdf with each font's ToUnicode entry that names a character not written
// (written: every code point drawn) but sharing its glyph, in one of fonts,
// with one that was, naming that one instead. Nothing else changes. Empty,
// with the reason in *error, when the PDF cannot be read or written.
QByteArray mendToUnicode(const QByteArray& pdf, const QSet<char32_t>& written, const QList<QRawFont>& fonts,
                         std::string* error);

// The same, through the module, loaded on the first call. Empty, with the
// reason in *error, when the module is not found either.
QByteArray mendToUnicodeLoaded(const QByteArray& pdf, const QSet<char32_t>& written, const QList<QRawFont>& fonts,
                               std::string* error);

}  // namespace qm7rt::records

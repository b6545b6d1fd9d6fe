#pragma once

#include <QByteArray>
#include <QString>

namespace brevane {

// The Windows ANSI code pages that template text was saved in. A font's charset names one
// (CHINESEBIG5_CHARSET is 950, RUSSIAN_CHARSET 1251...); DEFAULT_CHARSET names none, and such
// text takes the deployment's code page (Windows-1252 unless configured). Decoding goes through
// the system: MultiByteToWideChar on Windows, ICU through QStringDecoder elsewhere.
class CodePages
{
public:
    // The code page a font charset names, or 0 when it names none (DEFAULT_CHARSET, SYMBOL_CHARSET).
    static int ofCharset(int charset);
    // The code page for text in a font of `charset`: its own, else the deployment's.
    static int forCharset(int charset);

    // Whether this system can decode `codePage`.
    static bool isSupported(int codePage);
    // `bytes` in `codePage`; Windows-1252 when the code page is not supported.
    static QString decode(const QByteArray &bytes, int codePage);
    // Template text in a font of `charset`: by the code page the charset names; where it names
    // none, or Windows-1252, UTF-8 when the bytes are valid UTF-8, else the deployment's code page
    // (or Windows-1252).
    static QString decodeText(const QByteArray &bytes, int charset);
    // Windows-1252 by its own table, so that it works on every system.
    static QString decodeWindows1252(const QByteArray &bytes);
    // The rule for template text whose code page is not known: ASCII as it is, UTF-8 when the
    // bytes are valid UTF-8, else `fallbackCodePage` (as decode() takes it).
    static QString decodeUtf8Or(const QByteArray &bytes, int fallbackCodePage);

    // The deployment's code page, set once at start from the configuration (1252 by default).
    static int defaultCodePage();
    static void setDefaultCodePage(int codePage);
};

} // namespace brevane

/*
 * Asks the database's catalogue once for the character sets of the item-code columns, then answers
 * from memory whether a given code can be stored in one of them. Filling the hash also records
 * which server it came from, because the same set name can mean different things on the two
 * servers. A check looks the column up, finds its set in that server's table and then accepts,
 * scans for surrogates or runs a trial conversion. Whatever is not known counts as able to hold
 * the code.
 */
#include "ColumnCharsets.h"

#include <QSqlQuery>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QVariant>

namespace brevane {

namespace {

// Both the filling and the lookup go through this, so callers may spell names in any case: "Sales"
// and "m_PluCode" give "SALES.M_PLUCODE".
QString key(const QString &table, const QString &column)
{
    return table.toUpper() + u'.' + column.toUpper();
}

// Sets that hold every character, or (the three-byte forms) every character of the Basic
// Multilingual Plane. NONE and OCTETS take the client's bytes as they come.
enum class Reach { All, Bmp, Encoder, Unknown };

// The encoder is null unless reach is Encoder, the one case in which canHold() passes it to the
// converters. A new Encoder row therefore needs a name there.
struct Named
{
    const char *name;
    Reach reach;
    const char *encoder; // the name QStringEncoder (ICU) knows the set by
};

constexpr Named mySqlSets[] = {
    { "UTF8MB4", Reach::All, nullptr }, { "UTF16", Reach::All, nullptr }, { "UTF16LE", Reach::All, nullptr },
    { "UTF32", Reach::All, nullptr }, { "BINARY", Reach::All, nullptr }, { "UTF8MB3", Reach::Bmp, nullptr },
    { "UTF8", Reach::Bmp, nullptr }, { "UCS2", Reach::Bmp, nullptr },
    // MariaDB's latin1 is Windows-1252.
    { "LATIN1", Reach::Encoder, "windows-1252" }, { "ASCII", Reach::Encoder, "US-ASCII" },
    { "CP1250", Reach::Encoder, "windows-1250" }, { "CP1251", Reach::Encoder, "windows-1251" },
    { "CP1256", Reach::Encoder, "windows-1256" }, { "CP1257", Reach::Encoder, "windows-1257" },
    { "LATIN2", Reach::Encoder, "ISO-8859-2" }, { "LATIN5", Reach::Encoder, "ISO-8859-9" },
    { "LATIN7", Reach::Encoder, "ISO-8859-13" }, { "GREEK", Reach::Encoder, "ISO-8859-7" },
    { "HEBREW", Reach::Encoder, "ISO-8859-8" }, { "KOI8R", Reach::Encoder, "KOI8-R" },
    { "KOI8U", Reach::Encoder, "KOI8-U" }, { "GBK", Reach::Encoder, "GBK" }, { "GB2312", Reach::Encoder, "GB2312" },
    { "BIG5", Reach::Encoder, "Big5" }, { "SJIS", Reach::Encoder, "Shift_JIS" },
    { "CP932", Reach::Encoder, "windows-31j" }, { "UJIS", Reach::Encoder, "EUC-JP" },
    { "EUCKR", Reach::Encoder, "EUC-KR" }, { "TIS620", Reach::Encoder, "TIS-620" },
};

// UTF8 reaches every character here but only the Basic Multilingual Plane in the MySQL table, so
// the two tables cannot be merged.
constexpr Named firebirdSets[] = {
    { "UTF8", Reach::All, nullptr }, { "NONE", Reach::All, nullptr }, { "OCTETS", Reach::All, nullptr },
    { "UNICODE_FSS", Reach::Bmp, nullptr }, { "ASCII", Reach::Encoder, "US-ASCII" },
    { "WIN1250", Reach::Encoder, "windows-1250" }, { "WIN1251", Reach::Encoder, "windows-1251" },
    { "WIN1252", Reach::Encoder, "windows-1252" }, { "WIN1253", Reach::Encoder, "windows-1253" },
    { "WIN1254", Reach::Encoder, "windows-1254" }, { "WIN1255", Reach::Encoder, "windows-1255" },
    { "WIN1256", Reach::Encoder, "windows-1256" }, { "WIN1257", Reach::Encoder, "windows-1257" },
    { "WIN1258", Reach::Encoder, "windows-1258" }, { "ISO8859_1", Reach::Encoder, "ISO-8859-1" },
    { "ISO8859_2", Reach::Encoder, "ISO-8859-2" }, { "ISO8859_5", Reach::Encoder, "ISO-8859-5" },
    { "ISO8859_7", Reach::Encoder, "ISO-8859-7" }, { "ISO8859_9", Reach::Encoder, "ISO-8859-9" },
    { "ISO8859_13", Reach::Encoder, "ISO-8859-13" }, { "ISO8859_15", Reach::Encoder, "ISO-8859-15" },
    { "KOI8R", Reach::Encoder, "KOI8-R" }, { "KOI8U", Reach::Encoder, "KOI8-U" }, { "GBK", Reach::Encoder, "GBK" },
    { "GB_2312", Reach::Encoder, "GB2312" }, { "BIG_5", Reach::Encoder, "Big5" },
    { "SJIS_0208", Reach::Encoder, "Shift_JIS" }, { "EUCJ_0208", Reach::Encoder, "EUC-JP" },
    { "KSC_5601", Reach::Encoder, "EUC-KR" }, { "DOS437", Reach::Encoder, "IBM437" },
    { "DOS850", Reach::Encoder, "IBM850" }, { "DOS866", Reach::Encoder, "IBM866" },
};

// The comparison is case-sensitive and relies on read() having stored the set's name in upper
// case. Null means the table does not list the set.
template <size_t N>
const Named *find(const Named (&sets)[N], const QString &name)
{
    for (const Named &set : sets) {
        if (name == QLatin1String(set.name))
            return &set;
    }
    return nullptr;
}

// QString holds UTF-16, where a character above U+FFFF takes two surrogates: U+1F600 is D83D DE00,
// so the first unit already gives false. An empty code passes.
bool onlyBmp(const QString &code)
{
    for (QChar c : code) {
        if (c.isSurrogate())
            return false;
    }
    return true;
}

} // namespace

ColumnCharsets ColumnCharsets::read(QSqlDatabase db, Server server)
{
    ColumnCharsets sets;
    sets.m_server = server;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const QString columns = QStringLiteral("'M_PLUCODE','M_PLULINKID','S_PLUCODE','SDTL_PLUNO'");
    // MySQL keeps column names as they were declared, hence UPPER() against the upper-case list;
    // Firebird folds unquoted names to upper case itself. There the set belongs to the field's
    // underlying domain, reached through RDB$FIELD_SOURCE, and TRIM removes the padding of the
    // catalogue's names.
    const QString sql = server == Server::MySql
        ? QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, CHARACTER_SET_NAME FROM information_schema.COLUMNS "
                         "WHERE TABLE_SCHEMA = DATABASE() AND UPPER(COLUMN_NAME) IN (%1)")
              .arg(columns)
        : QStringLiteral("SELECT TRIM(rf.RDB$RELATION_NAME), TRIM(rf.RDB$FIELD_NAME), TRIM(cs.RDB$CHARACTER_SET_NAME) "
                         "FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                         "JOIN RDB$CHARACTER_SETS cs ON cs.RDB$CHARACTER_SET_ID = f.RDB$CHARACTER_SET_ID "
                         "WHERE rf.RDB$FIELD_NAME IN (%1)")
              .arg(columns);
    // If the query fails the hash stays empty, and canHold() then returns true for every column.
    if (query.exec(sql)) {
        while (query.next()) {
            const QString charset = query.value(2).toString().trimmed().toUpper();
            // A column without a character set, such as a numeric one, comes back as NULL and so
            // as an empty string; leaving it out makes it the same as a column not found.
            if (!charset.isEmpty())
                sets.m_charsets.insert(key(query.value(0).toString().trimmed(), query.value(1).toString().trimmed()), charset);
        }
    }
    return sets;
}

QString ColumnCharsets::charset(const QString &table, const QString &column) const
{
    return m_charsets.value(key(table, column));
}

bool ColumnCharsets::canHold(const QString &table, const QString &column, const QString &code) const
{
    const QString name = charset(table, column);
    // False means that no row can hold the code, so doubt must end in true, here and for a set
    // missing from the table.
    if (name.isEmpty())
        return true;
    const Named *set = m_server == Server::MySql ? find(mySqlSets, name) : find(firebirdSets, name);
    if (!set)
        return true;
    switch (set->reach) {
    case Reach::All:
    case Reach::Unknown:
        return true;
    case Reach::Bmp:
        return onlyBmp(code);
    case Reach::Encoder:
        break;
    }
    QStringEncoder encoder(set->encoder, QStringEncoder::Flag::Stateless);
    // Which names are available depends on how Qt was built and on its ICU; without a converter
    // nothing can be tested.
    if (!encoder.isValid())
        return true;
    // Through and back: a converter may put a substitute in place of what it cannot encode.
    const QByteArray bytes = encoder.encode(code);
    QStringDecoder decoder(set->encoder, QStringDecoder::Flag::Stateless);
    // hasError() has a meaning only after the encoding above. With windows-1252, "€" becomes byte
    // 80 and returns as "€", so it fits; "Ж" has no byte there, so it either raises the error or
    // returns as another character.
    return !encoder.hasError() && decoder.isValid() && QString(decoder.decode(bytes)) == code;
}

} // namespace brevane

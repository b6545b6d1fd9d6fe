/*
 * Generates point-of-sale items from a seed and writes their rows to the stock database and, if
 * asked, to the application database. Each item is first given a kind, and the kind decides its
 * sales and stock movements; the rows then go through one writer per table, which sends them in
 * blocks. A single random generator supplies all the draws, so adding, removing or moving one
 * changes the data generated after it. The stock transaction is committed before the application
 * one begins, so a failure in the second leaves the stock data in place.
 */
#include "DemoData.h"

#include "Error.h"

#include <QDate>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

namespace {

// Buffers rows and sends them as INSERT ... VALUES (...),(...) with bound values: one round
// trip per block instead of one per row, which matters on a server.
class RowWriter {
public:
    RowWriter(QSqlDatabase db, QString table, QStringList columns)
        : m_db(db)
        , m_table(std::move(table))
        , m_columns(std::move(columns))
    {
    }
    // Sends the last, partly filled block. A destructor is noexcept by default, so without
    // noexcept(false) a failed insert here would end the program instead of reaching the caller.
    ~RowWriter() noexcept(false)
    {
        // During unwinding the queued rows are dropped: a second exception leaving the destructor
        // would call std::terminate.
        if (!std::uncaught_exceptions())
            flush();
    }

    // Values must come in column order and match the number of columns, because flush() works out
    // the row count by division.
    void add(QVariantList values)
    {
        m_pending.append(values);
        // The list is flat, so the limit is counted in values: with 5 columns a block is full at
        // 1000 values.
        if (m_pending.size() >= blockRows * m_columns.size())
            flush();
    }

    void flush()
    {
        if (m_pending.isEmpty())
            return;
        // For example, 450 rows of 5 columns go out as two blocks of 200, and the last flush finds
        // 250 values, which make 50 rows.
        const qsizetype rows = m_pending.size() / m_columns.size();
        QSqlQuery &query = prepared(rows);
        // Positions run through the rows one after another, in the same order as the placeholders
        // in the statement.
        for (qsizetype i = 0; i < m_pending.size(); ++i)
            query.bindValue(int(i), m_pending.at(i));
        if (!query.exec())
            throw brevane::Error(query.lastError().text());
        m_pending.clear();
    }

private:
    static constexpr qsizetype blockRows = 200;

    // One prepared statement per block size: the full block, and the last, shorter one.
    QSqlQuery &prepared(qsizetype rows)
    {
        std::unique_ptr<QSqlQuery> &slot = m_statements[rows];
        if (!slot) {
            // Two columns and three rows give (?,?),(?,?),(?,?).
            const QString one = u'(' + QStringList(m_columns.size(), QStringLiteral("?")).join(u',') + u')';
            const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                    .arg(m_table, m_columns.join(u','), QStringList(rows, one).join(u','));
            slot = std::make_unique<QSqlQuery>(m_db);
            if (!slot->prepare(sql))
                throw brevane::Error(slot->lastError().text());
        }
        return *slot;
    }

    QSqlDatabase m_db;
    QString m_table;
    QStringList m_columns;
    // Values of the queued rows, row after row, without separators.
    QVariantList m_pending;
    std::map<qsizetype, std::unique_ptr<QSqlQuery>> m_statements;
};

const char *const brands[] = { "MILO", "NESCAFE", "MAGGI", "DUTCH LADY", "GARDENIA", "JULIE'S", "MAMEE",
    "AYAM BRAND", "F&N", "KNORR", "LIPTON", "COLGATE", "DETTOL", "DARLIE", "JACOB'S", "YEO'S" };
const char *const products[] = { "COCOA DRINK", "INSTANT COFFEE", "CURRY NOODLES", "FULL CREAM MILK",
    "WHITE BREAD", "PEANUT BUTTER CRACKERS", "SARDINES IN TOMATO", "ORANGE CORDIAL", "CHICKEN STOCK",
    "YELLOW LABEL TEA", "TOOTHPASTE", "HAND WASH", "CREAM CRACKERS", "SOY SAUCE" };
const char *const sizes[] = { "100G", "200G", "400G", "1KG", "250ML", "1L", "1.5L", "5X80G", "12S", "24S" };
const char *const suppliers[] = { "S0001", "S0002", "S0017", "S0042", "S0108" };

// Decides which sales and movements write() gives an item. Only Candidate combines a sale on the
// search day with a balance of exactly zero.
enum class Kind { Candidate, StockLeft, Negative, NoMovement, LaterZero, December };

QString dateText(QDate date)
{
    // Dates are stored as text; with the year first and fixed widths, text order is also date
    // order.
    return date.toString(QStringLiteral("yyyy/MM/dd"));
}

void beginOrThrow(QSqlDatabase &db)
{
    // Qt reports the failure only through the return value, so it is turned into an exception that
    // stops write().
    if (!db.transaction())
        throw brevane::Error(db.lastError().text());
}

void commitOrThrow(QSqlDatabase &db)
{
    if (!db.commit())
        throw brevane::Error(db.lastError().text());
}

// The same item gets the same description in the sales and in the item master.
QString descriptionOf(int item)
{
    // The divisors differ so that the three lists do not advance together. Item 25 takes brand 25
    // % 16 = 9, product 8 % 14 = 8 and size 3 % 10 = 3.
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(brands[item % std::size(brands)]),
            QLatin1String(products[(item / 3) % std::size(products)]),
            QLatin1String(sizes[(item / 7) % std::size(sizes)]));
}

} // namespace

void DemoData::write(QSqlDatabase app, QSqlDatabase stock, const Options &options)
{
    const int items = std::max(0, options.items);
    // A negative count means a quarter, rounded down: 2000 items give 500, 7 give 1. A count above
    // the number of items is cut to it.
    const int candidates = std::clamp(options.candidates < 0 ? items / 4 : options.candidates, 0, items);
    QRandomGenerator random(options.seed);
    // Gives 0 to n - 1, so n has to be at least 1.
    const auto pick = [&](int n) { return int(random.bounded(n)); };

    // Which items are candidates: spread over the codes, not the first K.
    std::vector<int> order(items);
    for (int i = 0; i < items; ++i)
        order[i] = i;
    // The standard does not fix how std::shuffle uses the generator, so another standard library
    // may choose other items for the same seed. The number of candidates stays the same.
    std::shuffle(order.begin(), order.end(), random);
    std::vector<Kind> kinds(items);
    for (int rank = 0; rank < items; ++rank) {
        static const Kind others[]
            = { Kind::StockLeft, Kind::Negative, Kind::NoMovement, Kind::LaterZero, Kind::December };
        // The first ranks of the shuffled order become candidates and the others cycle through
        // five kinds. The cycle follows the rank itself: with 2 candidates, rank 2 starts at
        // NoMovement.
        kinds[order[rank]] = rank < candidates ? Kind::Candidate : others[rank % 5];
    }

    const QDate searchDay(2017, 1, 5);
    beginOrThrow(stock);
    {
        // The writers live in an inner block so that their destructors send the last rows before
        // the commit below.
        RowWriter sales(stock, QStringLiteral("POS_SALESDTL"),
            { "SDTL_PLUNO", "SDTL_SHORTDESC", "SDTL_CLOSEDATE", "SDTL_QTY", "SDTL_AMOUNT" });
        RowWriter movements(
            stock, QStringLiteral("STK_MOVEMENT"), { "S_PLUCODE", "S_BALANCE", "S_MOVEDATE" });
        RowWriter stockSupp(stock, QStringLiteral("Stk_Stock_Supp"), { "S_PluCode", "S_SuppCode" });
        for (int i = 0; i < items; ++i) {
            const QString code = QString::number(100000 + i);
            const QString desc = descriptionOf(i);
            const Kind kind = kinds[i];
            const auto sale = [&](QDate day, const QString &text) {
                // Drawn in its own statement because the amount needs it too: 1 to 6 units at a
                // price from 0.50 to 20.49.
                const double qty = 1 + pick(6);
                sales.add({ code, text, dateText(day), qty, qty * (0.5 + pick(2000) / 100.0) });
            };
            switch (kind) {
            case Kind::LaterZero:
                sale(QDate(2017, 1, 9), desc);
                sale(QDate(2017, 1, 9), desc + QStringLiteral(" (NEW)"));
                break;
            case Kind::December:
                sale(QDate(2016, 12, 20 + pick(10)), desc);
                break;
            default:
                // Sold on the search day, perhaps also in the days around it.
                sale(searchDay, desc);
                // Up to two more sales, from 4 days before to 4 days after, so 1 to 9 January; one
                // may fall on the search day again.
                for (int extra = pick(3); extra > 0; --extra)
                    sale(searchDay.addDays(pick(9) - 4), desc);
                break;
            }
            const auto move = [&](double balance) {
                // Day offsets 0 to 59 give 1 November to 30 December 2016, all before the search
                // day.
                movements.add({ code, balance, dateText(QDate(2016, 11, 1).addDays(pick(60))) });
            };
            switch (kind) {
            case Kind::Candidate:
            case Kind::LaterZero: {
                // Whole numbers so that the sum is exactly zero.
                const double in = 1 + pick(48);
                // The receipt is at least 1, so the range for this draw is never empty. A receipt
                // of 10 with part 4 is written as 10, -4 and -6.
                const double part = pick(int(in));
                move(in);
                move(-part);
                move(-(in - part));
                break;
            }
            case Kind::StockLeft:
            case Kind::December:
                // At least 3 come in and at most 2 go out, so some stock is left.
                move(3 + pick(120));
                if (pick(2))
                    move(-pick(3));
                break;
            case Kind::Negative:
                move(2 + pick(10));
                // The receipt is at most 11 and the issue at least 13, so the balance lies between
                // -30 and -2.
                move(-(3 + pick(20) + 10));
                break;
            case Kind::NoMovement:
                break;
            }
            stockSupp.add({ code, QLatin1String(suppliers[i % std::size(suppliers)]) });
        }
    }
    commitOrThrow(stock);

    if (!options.application)
        return;
    beginOrThrow(app);
    {
        RowWriter master(app, QStringLiteral("Mas_Stock"), { "M_PluCode", "M_Desc", "M_DeptCode" });
        RowWriter price(app, QStringLiteral("Mas_Stock_Price"), { "M_PluCode", "M_Price", "M_EffDate" });
        RowWriter supp(app, QStringLiteral("Mas_Stock_Supp"), { "M_PluCode", "M_SuppCode" });
        RowWriter hm(app, QStringLiteral("Mas_Stock_HM"), { "M_PluCode", "M_HMQty" });
        RowWriter cs(app, QStringLiteral("Mas_Stock_CS"), { "M_PluCode", "M_CaseQty" });
        RowWriter purchase(
            app, QStringLiteral("Mas_Stock_Purc_Amt"), { "M_PluCode", "M_PurcAmt", "M_PurcDate" });
        // This table and the next two are keyed by the link id of a pack, not by the item code.
        RowWriter barcode(app, QStringLiteral("Mas_Stock_Barcode"), { "M_PluLinkId", "M_Barcode" });
        RowWriter weight(app, QStringLiteral("Mas_Stock_Weight"), { "M_PluLinkId", "M_Weight" });
        RowWriter reorder(app, QStringLiteral("Mas_Stock_Reord"), { "M_PluLinkId", "M_ReordLevel" });
        for (int i = 0; i < items; ++i) {
            const QString code = QString::number(100000 + i);
            const QString desc = descriptionOf(i);
            // Departments run from D01 to D12 and start again, so item 12 is back in D01.
            master.add({ code, desc, QStringLiteral("D%1").arg(1 + i % 12, 2, 10, QLatin1Char('0')) });
            const double unitPrice = 0.5 + pick(5000) / 100.0;
            price.add({ code, unitPrice, QStringLiteral("2016/07/01") });
            // About one item in three has a second price, 5% higher, from the start of 2017.
            if (pick(3) == 0)
                price.add({ code, unitPrice * 1.05, QStringLiteral("2017/01/01") });
            // Shifted by one against the stock database, so the two name different suppliers for
            // the same item.
            supp.add({ code, QLatin1String(suppliers[(i + 1) % std::size(suppliers)]) });
            hm.add({ code, double(pick(50)) });
            cs.add({ code, double(std::array { 6, 12, 24, 48 }[pick(4)]) });
            for (int n = 1 + pick(3); n > 0; --n)
                purchase.add(
                    { code, unitPrice * (10 + pick(90)), dateText(QDate(2016, 6, 1).addDays(pick(200))) });
            // Pack sizes of one item: CODE-01 the unit, CODE-02 ... bigger packs.
            const int packs = 1 + pick(3);
            for (int pack = 1; pack <= packs; ++pack) {
                const QString link = QStringLiteral("%1-%2").arg(code).arg(pack, 2, 10, QLatin1Char('0'));
                // Item number and pack number together keep the code unique: item 25, pack 2 gives
                // 955000000252.
                barcode.add({ link, QStringLiteral("955%1%2").arg(i, 8, 10, QLatin1Char('0')).arg(pack) });
                // Only the unit pack has a reorder level.
                if (pack == 1)
                    reorder.add({ link, double(5 + pick(40)) });
                // Every ninth item has weights, from 0.1 to 5.0, for each of its packs.
                if (i % 9 == 0)
                    weight.add({ link, 0.1 * (1 + pick(50)) });
            }
        }
    }
    commitOrThrow(app);
}

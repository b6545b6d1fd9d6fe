/*
 * Lays a report out as bands down its pages, in three passes that the constructor runs in order.
 * Counting comes first and raises an error when the total is past the limit. Emitting then turns
 * the definition and its rows into a flat list of items; emitReport and emitBand call each other
 * there, so that a child report's items sit between its parent band's item and an end item.
 * Pagination walks that list once, gives the bands their tops and pages, and splits a parent whose
 * child ran over a page break. Callers then read the placed bands and the page records.
 */
#include "BandFlow.h"

#include "Error.h"
#include "ReportTotals.h"

#include <QLocale>
#include <algorithm>

namespace brevane {

namespace {

// The first band with this kind and group decides: if it is hidden the result is null, even when a
// later one would match. Bands outside groups are looked up with group -1.
const ReportBand *visibleBand(const ReportDefinition &d, BandKind kind, int group = -1)
{
    for (const ReportBand &b : d.bands) {
        if (b.kind == kind && b.group == group)
            return b.visible ? &b : nullptr;
    }
    return nullptr;
}

// An empty name matches nothing, not even another empty one, so a child without a pipeline is
// never taken for one over the report's own rows.
bool samePipeline(const QString &a, const QString &b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// The definition and totals are kept by reference and placed bands point into the definition, so
// both must outlive this object.
BandFlow::BandFlow(const ReportDefinition &definition, const ReportTotals &totals, int rowCount,
    int mmFirstTop, int mmTop, int mmBottom, int mmColumnFooter, HeightOf height, const QString &templateName)
    : m_definition(definition)
    , m_totals(totals)
    , m_rowCount(rowCount)
    , m_firstTop(mmFirstTop)
    , m_top(mmTop)
    , m_bottom(mmBottom)
    , m_columnFooter(mmColumnFooter)
    , m_height(std::move(height))
    , m_templateName(templateName)
{
    // Counted first, so that a template that prints too much is refused before its bands take
    // memory; within the limit the count sizes the flow once.
    double count = countReport(definition, rowCount > 0 ? Rows::All : Rows::None, 0);
    // The extra one leaves room for the column header that may follow the title.
    if (const ReportBand *title = visibleBand(definition, BandKind::Title))
        count += countBand(*title, definition, 0) + 1;
    if (const ReportBand *summary = visibleBand(definition, BandKind::Summary))
        count += countBand(*summary, definition, 0);
    if (count > maxBands)
        tooLarge(QStringLiteral("%1 bands").arg(QLocale(QLocale::English).toString(qint64(maxBands))));
    m_counted.clear();
    m_items.reserve(size_t(count));
    // The title opens the first page under its header, before the column header: in the flow,
    // so that it may stretch or hold a sub-report.
    if (const ReportBand *title = visibleBand(definition, BandKind::Title)) {
        emitBand(*title, definition, -1, 0, Type::Band, 0);
        if (const ReportBand *columns = visibleBand(definition, BandKind::ColumnHeader)) {
            emitBand(*columns, definition, -1, 0, Type::Band, 0);
            m_items.back().firstPageOnly = true;
        }
    }
    // With no rows the range is 0 to -1, which emits no groups or details.
    emitReport(definition, 0, rowCount - 1, 0, 0);
    if (const ReportBand *summary = visibleBand(definition, BandKind::Summary)) {
        emitBand(*summary, definition, rowCount - 1, 0, Type::Band, 0);
        m_items.back().summary = true;
    }
    paginate();
    // Items and ends serve pagination only. The kinds must stay, because band() still looks them
    // up for each placed band.
    m_items.clear();
    m_items.shrink_to_fit();
    m_ends.clear();
    m_ends.shrink_to_fit();
}

void BandFlow::tooLarge(const QString &what) const
{
    const QString message = QStringLiteral(
        "the report would print more than %1, the most one report may print; it was stopped before "
        "printing. Sub-reports over the report's own rows inside one another multiply what prints.")
                                .arg(what);
    throw Error(m_templateName.isEmpty() ? QStringLiteral("The template: ") + message
                                         : m_templateName + QStringLiteral(": ") + message);
}

// Multiplies instead of visiting rows: 100 rows with a plain detail and one group of 4 starts give
// 2 * 4 + 100 = 108. Results are remembered per report, row choice and depth; depth belongs in the
// key because countBand stops descending at 8. Doubles hold products that would overflow an int.
double BandFlow::countReport(const ReportDefinition &report, Rows rows, int depth)
{
    const auto key = std::make_tuple(&report, rows, depth);
    if (const auto found = m_counted.find(key); found != m_counted.end())
        return found->second;
    // Reports are told apart by address. The main report's title and summary are left out here
    // since the constructor counts them itself.
    const bool child = &report != &m_definition;
    const double n = rows == Rows::All ? m_rowCount : rows == Rows::One ? 1 : 0;
    double count = 0;
    if (child) {
        if (const ReportBand *title = visibleBand(report, BandKind::Title))
            count += countBand(*title, report, depth);
        if (const ReportBand *summary = visibleBand(report, BandKind::Summary))
            count += countBand(*summary, report, depth);
    }
    if (n > 0) {
        // A header and a footer of each group where it starts (and at the first row).
        const std::vector<const std::vector<int> *> &starts = groupStarts(report);
        for (const std::vector<int> *groupStarts : starts)
            count += 2.0 * (rows == Rows::All ? double(std::max<size_t>(1, groupStarts->size())) : 1.0);
        if (const ReportBand *detail = visibleBand(report, BandKind::Detail))
            count += n * countBand(*detail, report, depth);
    }
    m_counted.emplace(key, count);
    return count;
}

// Counts the band itself, what its child reports print, and one end item if it has any child. A
// child with just a plain detail, printed for one row, makes it 1 + 1 + 1 = 3. The depth limit has
// to match the one in emitBand.
double BandFlow::countBand(const ReportBand &band, const ReportDefinition &report, int depth)
{
    double count = 1;
    if (depth >= 8)
        return count;
    bool subs = false;
    for (const ReportObject &o : band.objects) {
        if (o.kind != ObjectKind::SubReport || !o.visible || o.subReport < 0
            || o.subReport >= int(report.subReports.size()))
            continue;
        subs = true;
        const ReportDefinition &child = report.subReports[size_t(o.subReport)];
        // As emitBand picks the child's rows; a child without data of its own counts its one row
        // even where it prints none.
        Rows rows = Rows::One;
        if (samePipeline(child.dataPipelineName, m_definition.dataPipelineName)) {
            const bool perRow = band.kind == BandKind::Detail || band.kind == BandKind::GroupHeader
                || band.kind == BandKind::GroupFooter;
            if (!perRow)
                rows = m_rowCount > 0 ? Rows::All : Rows::None;
        } else if (!child.dataPipelineName.isEmpty()) {
            rows = Rows::None;
        }
        count += countReport(child, rows, depth + 1);
        if (count > maxBands)
            return count; // enough to refuse; saves walking the rest
    }
    return subs ? count + 1 : count;
}

// Returns the index of an equal kind, or appends a new one. Entries are not moved or removed, so
// indices held by items stay valid. The band may be null, for a hidden or absent group band and
// for the end of a child report.
quint32 BandFlow::kindOf(const ReportBand *band, const ReportDefinition *report, int left, int group)
{
    auto same = [&](const Kind &k) {
        return k.band == band && k.report == report && k.left == left && k.group == group;
    };
    // Details come one after another with the same kind: try the last one first.
    if (!m_kinds.empty() && same(m_kinds.back()))
        return quint32(m_kinds.size() - 1);
    for (size_t i = 0; i < m_kinds.size(); ++i) {
        if (same(m_kinds[i]))
            return quint32(i);
    }
    m_kinds.push_back({ band, report, left, group });
    return quint32(m_kinds.size() - 1);
}

// Looked up once per report and then cached. Each group receives the starts of the group before
// it, so the definition's groups have to run from outermost to innermost.
const std::vector<const std::vector<int> *> &BandFlow::groupStarts(const ReportDefinition &report) const
{
    for (const auto &entry : m_starts) {
        if (entry.first == &report)
            return entry.second;
    }
    std::vector<const std::vector<int> *> starts;
    for (const ReportGroup &group : report.groups)
        starts.push_back(&m_totals.groupStarts(group, report, starts.empty() ? nullptr : starts.back()));
    m_starts.emplace_back(&report, std::move(starts));
    return m_starts.back().second;
}

// Emits a report for rows first to last, both inclusive; last below first leaves just a child's
// title and summary. The title gets the row before the range and the summary the last row. Group
// items are pushed without a height, which the passes after the row loop fill in.
void BandFlow::emitReport(const ReportDefinition &report, int first, int last, int left, int depth)
{
    const bool child = &report != &m_definition;
    if (child) {
        if (const ReportBand *title = visibleBand(report, BandKind::Title))
            emitBand(*title, report, first - 1, left, Type::Band, depth);
    }
    const ReportBand *detail = visibleBand(report, BandKind::Detail);
    const std::vector<const std::vector<int> *> &starts = groupStarts(report);
    const int groups = int(starts.size());
    std::vector<quint32> headers, footers;
    // A group without a visible header or footer still gets a kind, with a null band, so that its
    // items mark where the group opens and closes in pagination.
    for (int g = 0; g < groups; ++g) {
        headers.push_back(kindOf(visibleBand(report, BandKind::GroupHeader, g), &report, left, g));
        footers.push_back(kindOf(visibleBand(report, BandKind::GroupFooter, g), &report, left, g));
    }
    auto push = [&](Type type, quint32 kind, int row) {
        Item item;
        item.type = type;
        item.kind = kind;
        item.row = row;
        m_items.push_back(item);
    };
    // The passes below start here, so they cover this report's items and those of the children
    // nested in it, but nothing emitted earlier.
    const size_t begin = m_items.size();
    std::vector<std::vector<int>::const_iterator> next;
    // A child may start in the middle of the rows, so each cursor begins at the first group start
    // not before that row; from there it only moves forward, which keeps the walk linear.
    for (int g = 0; g < groups; ++g)
        next.push_back(std::lower_bound(starts[g]->begin(), starts[g]->end(), first));
    auto footersFrom = [&](int level, int row) {
        for (int g = groups - 1; g >= level; --g)
            push(Type::GroupFooter, footers[g], row);
    };
    for (int row = first; row <= last; ++row) {
        // The level is the outermost group that starts at this row, or the group count if none
        // does. When the second of three groups starts, level is 1: footers 2 and 1 close, then
        // headers 1 and 2 open. Inner cursors skipped by the break catch up at a later row.
        int level = groups;
        for (int g = 0; g < groups; ++g) {
            while (next[g] != starts[g]->end() && *next[g] < row)
                ++next[g];
            if (row == first || (next[g] != starts[g]->end() && *next[g] == row)) {
                level = g;
                break;
            }
        }
        // Footers belong to the group that ends, so they take the previous row, not the one that
        // starts the new group.
        if (row > first)
            footersFrom(level, row - 1);
        for (int g = level; g < groups; ++g)
            push(Type::GroupHeader, headers[g], row);
        if (detail)
            emitBand(*detail, report, row, left, Type::Band, depth);
    }
    if (last >= first)
        footersFrom(0, last);

    // A group's header knows how tall the group is, for keeping it together; the bands
    // themselves get their heights here too.
    std::vector<int> open;
    // Heights must be known before the next loop adds them up. Group items of nested children were
    // measured by their own emitReport call, hence the report check.
    for (size_t i = begin; i < m_items.size(); ++i) {
        Item &item = m_items[i];
        const Kind &k = kind(item);
        if ((item.type == Type::GroupHeader || item.type == Type::GroupFooter) && item.height == 0 && k.band
            && k.report == &report) {
            item.height = m_height(*k.band, item.row);
            item.advance = item.height;
        }
    }
    // Adds each item's advance to all group headers of this report that are open at that point. A
    // header of 10, three details of 5 and a footer of 8 leave 33 in the header's extra, as the
    // header opens before its own addition and the footer closes after its own.
    for (size_t i = begin; i < m_items.size(); ++i) {
        const Item &item = m_items[i];
        // What child reports print inside the group belongs to it too.
        const int advance = item.type == Type::SubReportEnd ? m_ends[size_t(item.extra)].tail : item.advance;
        const bool own = kind(item).report == &report;
        if (own && item.type == Type::GroupHeader)
            open.push_back(int(i));
        for (int h : open)
            m_items[size_t(h)].extra += advance;
        if (own && item.type == Type::GroupFooter && !open.empty())
            open.pop_back();
    }
    if (child) {
        if (const ReportBand *summary = visibleBand(report, BandKind::Summary))
            emitBand(*summary, report, last, left, Type::Band, depth);
    }
}

// Pushes one item for a plain band. A band with sub-reports becomes a parent item that advances
// only to the first sub-report's top, then the children's items, then an end item that carries the
// rest. With height 50 and a sub-report from 20 to 30, the advance is 20, the sub-report bottom 30
// and the tail 20.
void BandFlow::emitBand(
    const ReportBand &band, const ReportDefinition &report, int row, int left, Type type, int depth)
{
    Item item;
    item.type = type;
    item.kind = kindOf(&band, &report, left, -1);
    item.row = row;
    item.height = m_height(band, row);
    item.advance = item.height;
    std::vector<const ReportObject *> subs;
    for (const ReportObject &o : band.objects) {
        if (o.kind == ObjectKind::SubReport && o.visible && o.subReport >= 0
            && o.subReport < int(report.subReports.size()))
            subs.push_back(&o);
    }
    // At this depth a band prints without its children, which also bounds the recursion.
    if (subs.empty() || depth >= 8) {
        m_items.push_back(item);
        return;
    }
    // The child report prints in place: from the sub-report's top down, as far as it needs,
    // and the parent band goes on under it.
    std::stable_sort(subs.begin(), subs.end(), [](auto a, auto b) { return a->mmTop < b->mmTop; });
    item.advance = std::clamp(subs.front()->mmTop, 0, item.height);
    item.parentOfChild = true;
    const int parent = int(m_items.size());
    m_items.push_back(item);
    for (const ReportObject *sub : subs) {
        const ReportDefinition &child = report.subReports[size_t(sub->subReport)];
        int first = row, last = row; // no data of its own: its detail prints once
        if (samePipeline(child.dataPipelineName, m_definition.dataPipelineName)) {
            // The report's own rows: all of them, or in a band that repeats per row, that row.
            const bool perRow = band.kind == BandKind::Detail || band.kind == BandKind::GroupHeader
                || band.kind == BandKind::GroupFooter;
            if (!perRow) {
                first = 0;
                last = m_rowCount - 1;
            }
        } else if (!child.dataPipelineName.isEmpty()) {
            // The empty range drops the child's groups and details, while its title and summary
            // still print.
            last = first - 1; // data this program does not have
        }
        // In the report's title the row is -1, so a child without data gets the range 0 to -1 and
        // prints no detail there.
        emitReport(child, std::max(0, first), last, left + sub->mmLeft, depth + 1);
    }
    // The deepest bottom counts, which need not belong to the sub-report that starts last: a tall
    // one beginning higher up can reach further down.
    const ReportObject *lowest = *std::max_element(subs.begin(), subs.end(),
        [](auto a, auto b) { return a->mmTop + a->mmHeight < b->mmTop + b->mmHeight; });
    Item end;
    end.type = Type::SubReportEnd;
    end.kind = kindOf(nullptr, &report, left, -1);
    end.row = row;
    end.extra = int(m_ends.size());
    const int subBottom = lowest->mmTop + lowest->mmHeight;
    m_ends.push_back({ parent, std::max(0, item.height - subBottom), subBottom });
    m_items.push_back(end);
}

// Joins a placed band with its shared kind and, when it held a sub-report, its shape; a shape of
// -1 leaves the shift at 0 and the part whole. An index out of range throws from at().
PlacedBand BandFlow::band(int index) const
{
    const Placed &p = m_placed.at(size_t(index));
    const Kind &k = m_kinds[p.kind];
    PlacedBand out { k.band, k.report, p.row, p.mmTop, k.left, p.mmHeight };
    if (p.shape >= 0) {
        const Shape &shape = m_shapes[size_t(p.shape)];
        out.mmShiftFrom = shape.mmShiftFrom;
        out.mmShift = shape.mmShift;
        out.part = shape.part;
    }
    return out;
}

// One past the page's last placed band, so a page's bands run from its firstBand up to but not
// including this index.
int BandFlow::bandsOnPageEnd(int page) const
{
    return page + 1 < int(m_pages.size()) ? m_pages[size_t(page) + 1].firstBand : int(m_placed.size());
}

// Walks the items once, with y as the position where the next band goes and top as the start of
// the flow on the current page, which differs on the first page. Both stacks rely on the nesting
// that emitReport and emitBand produce: what opens last closes first.
void BandFlow::paginate()
{
    m_placed.reserve(m_items.size());
    int page = 0, y = m_firstTop, top = m_firstTop;
    int setStart = 0;
    m_pages.push_back({ 0, 0, 0, 0, 0 });
    std::vector<int> open; // items of the group headers in force
    std::vector<std::pair<int, int>> parents; // placed band of a sub-report's parent, and its page
    const ReportBand *detail = nullptr;
    for (const ReportBand &b : m_definition.bands) {
        if (b.kind == BandKind::Detail && b.visible) {
            detail = &b;
            break;
        }
    }
    int nextRow = 0;

    // Moves y by the advance rather than the height, so a child report starts inside its parent
    // band. Only the main report's details count as page rows; those of child reports do not.
    auto put = [&](const Item &item) {
        const Kind &k = kind(item);
        m_placed.push_back({ item.row, y, item.height, item.kind });
        if (k.band == detail && k.report == &m_definition) {
            Page &p = m_pages.back();
            if (p.rows++ == 0)
                p.firstRow = item.row;
            nextRow = item.row + 1;
        }
        y += item.advance;
    };
    auto newPage = [&](bool reprint) {
        if (int(m_pages.size()) >= maxPages)
            tooLarge(QStringLiteral("%1 pages").arg(QLocale(QLocale::English).toString(maxPages)));
        m_pages.back().mmBottom = y;
        ++page;
        y = top = m_top;
        // Starts with the next unprinted row as firstRow, for a page that ends up without details,
        // and inherits the page where the numbering began.
        m_pages.push_back({ int(m_placed.size()), nextRow, 0, setStart, 0 });
        if (!reprint)
            return;
        // Headers repeat from the outermost group inwards. They move y below top, but callers
        // place their item after one break without testing again, so an item that is too tall
        // cannot cause endless pages.
        for (int h : open) {
            const Item &header = m_items[size_t(h)];
            const Kind &k = kind(header);
            const ReportGroup &group = k.report->groups.at(size_t(k.group));
            if (k.band && group.reprintOnSubsequentPage) {
                put(header); // with the group's own row: the next one may start the next group
            }
        }
    };
    // A band at the very top of a page fits whatever its height, since another page would give it
    // no more room. The summary may also use the column footer's space.
    auto fits = [&](int height, bool summary) {
        return y + height <= m_bottom + (summary ? m_columnFooter : 0) || y <= top;
    };

    for (size_t i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items[i];
        switch (item.type) {
        case Type::GroupHeader: {
            const Kind &k = kind(item);
            const ReportGroup &group = k.report->groups.at(size_t(k.group));
            const int room = m_bottom - y;
            // Nothing breaks at the top of a page, which would leave it blank. Keeping together
            // applies only to groups that fit a whole later page: with top 20, bottom 270 and y at
            // 200 the room is 70, so a group of 100 moves on, while one of 260 starts here and is
            // split.
            const bool breaks = y > top
                && ((group.newPage && item.row > 0)
                    || (group.keepTogether && item.extra > room && item.extra <= m_bottom - m_top)
                    || (group.mmNewPageThreshold > 0 && room < group.mmNewPageThreshold)
                    || !fits(item.height, false));
            if (breaks)
                newPage(true);
            // Later pages copy setStart in newPage, so the numbering continues from this page
            // until another group resets it.
            if (group.resetPageNo && k.report == &m_definition && item.row > 0) {
                setStart = page;
                m_pages.back().setStart = page;
            }
            if (k.band)
                put(item);
            // Opened only after a possible break; otherwise newPage would reprint this header and
            // put would place it again.
            open.push_back(int(i));
            break;
        }
        case Type::GroupFooter:
            if (kind(item).band) {
                if (!fits(item.height, false))
                    newPage(true);
                put(item);
            }
            // Closed after the footer is placed, so that a footer pushed to a new page still gets
            // its group's header above it. A hidden footer closes its group too.
            if (!open.empty())
                open.pop_back();
            break;
        case Type::Band:
            if (item.firstPageOnly && page > 0)
                break;
            if (!fits(item.height, item.summary))
                newPage(true);
            // Recorded after the possible break, so that the index and page are those where the
            // band really lands.
            if (item.parentOfChild)
                parents.emplace_back(int(m_placed.size()), page);
            put(item);
            break;
        case Type::SubReportEnd:
            if (!parents.empty()) {
                const End &end = m_ends[size_t(item.extra)];
                const auto [placed, onPage] = parents.back();
                parents.pop_back();
                Placed &p = m_placed[size_t(placed)];
                if (p.shape < 0) {
                    p.shape = int(m_shapes.size());
                    m_shapes.emplace_back();
                }
                Shape &shape = m_shapes[size_t(p.shape)];
                shape.mmShiftFrom = end.subBottom;
                // Here y is where the child ended. For a band at 40, 50 tall, with the sub-report
                // bottom at 30 and y at 95, the shift is 95 - 70 = 25 and the flow goes on at 40 +
                // 50 + 25 = 115. A child shorter than its sub-report shifts nothing.
                if (onPage == page) {
                    // The parent's objects under the sub-report move down under the child.
                    shape.mmShift = std::max(0, y - (p.mmTop + end.subBottom));
                    y = p.mmTop + p.mmHeight + shape.mmShift;
                } else {
                    shape.part = PlacedBand::Part::Above;
                    // Copies are taken because newPage and the push_backs below can reallocate
                    // both vectors, after which p and shape would no longer be valid.
                    Placed rest = p;
                    Shape restShape = shape;
                    if (!fits(end.tail, false))
                        newPage(true);
                    restShape.part = PlacedBand::Part::Below;
                    rest.shape = int(m_shapes.size());
                    m_shapes.push_back(restShape);
                    // Places the band so that its sub-report bottom falls on y: with y at 35 and
                    // the bottom at 30 the top is 5, and an object 30 down the band prints at 35.
                    // The top may be negative.
                    rest.mmTop = y - end.subBottom;
                    m_placed.push_back(rest);
                    y += end.tail;
                }
            }
            break;
        }
    }
    m_pages.back().mmBottom = y;
    if (m_pages.back().rows == 0)
        m_pages.back().firstRow = nextRow;
}

} // namespace brevane

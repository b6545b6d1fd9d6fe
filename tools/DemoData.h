#pragma once

#include <QSqlDatabase>
#include <QtGlobal>

// Fills empty point-of-sale databases (the shape of DatabaseSchema) with generated items of a
// realistic mix, so that the default period of the window (2017/01/05 to 2017/01/05, box
// cleared) finds exactly `candidates` rows:
//   - candidates: sold on 2017/01/05, movements that sum to zero;
//   - the rest, in turn: stock left; a negative balance (found with the box ticked); no
//     movement at all; zero but sold only on 2017/01/09 and under two descriptions; stock
//     left and sold in December.
// Item codes are numbers from 100000, link ids the code with -01, -02, ...
// Used by brevane-demo-data and the benchmarks.
class DemoData {
public:
    struct Options {
        int items = 2000;
        int candidates = -1; // -1: a quarter of the items
        quint32 seed = 20170105;
        bool application = true; // also fill the application database
    };

    // Throws brevane::Error with the driver's message. Each database is written in one
    // transaction with multi-row prepared inserts.
    static void write(QSqlDatabase app, QSqlDatabase stock, const Options &options);
};

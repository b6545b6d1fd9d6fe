#pragma once

namespace brevane {

class Report;

// btnPrintClick's work: load "PLU_Listing.rtm" from the directory current at this moment,
// then device "Screen", print to file allowed, and the modal preview.
class ListingPrint
{
public:
    static void run(Report &listing);
};

} // namespace brevane

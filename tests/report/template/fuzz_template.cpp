// libFuzzer target for the template reader and mapping: any bytes must end in a tree (and a
// definition) or an Error, never a crash, a hang, unbounded memory or an overflow in the
// checks of lengths and numbers. Built by scripts/fuzz.sh against Qt Core and Gui (colours).
#include "ComponentStream.h"
#include "Error.h"
#include "TemplateMapping.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Raw data, not a copy: a read past the end is caught at the input's own edge.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // What reads as a tree is mapped too, every setting it cannot read skipped as Ignore would.
    class Ignoring : public brevane::TemplateErrorHandler
    {
    public:
        Choice settingError(const QString &) override { return Choice::Ignore; }
    } handler;
    try {
        const brevane::ComponentObject root = brevane::ComponentStream::parse(bytes);
        brevane::TemplateMapping(handler).map(root);
    } catch (const brevane::Error &) {
    }
    // Each front end also sees what the other's signature would have sent elsewhere.
    try {
        brevane::ComponentStream::parseText(bytes);
    } catch (const brevane::Error &) {
    }
    if (size > 4) {
        QByteArray binary("TPF0");
        binary.append(bytes.mid(4));
        try {
            brevane::ComponentStream::parseBinary(binary);
        } catch (const brevane::Error &) {
        }
    }
    return 0;
}

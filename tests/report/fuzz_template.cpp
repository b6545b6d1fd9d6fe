// libFuzzer target for the template reader: any bytes must end in a tree or an Error, never a
// crash, a hang or unbounded memory. Built by scripts/fuzz.sh against Qt Core only.
#include "ComponentStream.h"
#include "Error.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Raw data, not a copy: a read past the end is caught at the input's own edge.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        brevane::ComponentStream::parse(bytes);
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

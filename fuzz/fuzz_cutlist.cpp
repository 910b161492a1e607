// The cut list loader on arbitrary bytes: it either reads the file or throws the file
// layer's error, and on an error the list keeps exactly what it had.
#include <cstdlib>
#include <cstring>

#include "editor/cutlistfile.h"
#include "editor/filelayer.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fwfuzz::AsFile(data, size);
    if (path.empty()) return 0;
    CutList list;
    try {
        LoadCutList(QString::fromStdString(path), list);
    } catch (const EFwError&) {
        if (list.count() != 0) std::abort();
        return 0;
    }
    // What was read saves to the same bytes, up to the header word and trailing bytes.
    const QByteArray again = EncodeCutList(list);
    if (size_t(again.size()) > size) std::abort();
    if (again.size() > 8 && std::memcmp(again.constData() + 8, data + 8, size_t(again.size() - 8)) != 0) std::abort();
    return 0;
}

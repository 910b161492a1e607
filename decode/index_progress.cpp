#include <functional>
#include <mutex>

#include "decode/index_progress.h"
#include "decode/indexing.h"

namespace fw::decode {

namespace {

struct ProgressHook {
    std::mutex mutex;
    std::function<void(int)> receiver;  // guarded by mutex
};

ProgressHook& Hook()
{
    static ProgressHook hook;
    return hook;
}

}  // namespace

void SetIndexProgressCallback(std::function<void(int)> callback)
{
    ProgressHook& hook = Hook();
    std::lock_guard<std::mutex> lock(hook.mutex);
    hook.receiver = std::move(callback);
}

void ReportIndexProgress(int percent)
{
    std::function<void(int)> receiver;
    {
        ProgressHook& hook = Hook();
        std::lock_guard<std::mutex> lock(hook.mutex);
        receiver = hook.receiver;
    }
    // Called outside the lock: the receiver may set a new receiver.
    if (receiver) receiver(percent);
}

}  // namespace fw::decode

// The C interface over avs::Env. Every exported call catches everything: no exception
// crosses into C.
#include "avs/avisynth_c.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <new>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "avs/capi_env.h"
#include "avs/core/env.h"

// Texts and arrays handed out as results live in pools of bounded size, so that a process
// that keeps one environment for hours (thousands of evaluations, each with texts of its
// own) keeps its memory flat. The contract in avisynth_c.h: a result stays valid until
// kKeptTexts further distinct texts (kKeptArrays further arrays) have been handed out.
constexpr size_t kKeptTexts = 4096;
constexpr size_t kKeptArrays = 256;

// The most recently handed-out distinct texts. A text handed out again is the same
// pointer and becomes the newest. Node-based, so pointers stay put while kept.
class TextPool {
public:
    // Looks the text up by content and returns a pointer into the pool's own copy, so the caller's
    // string may go away at once.
    const char* Save(const std::string& s)
    {
        auto found = index_.find(std::string_view(s));
        if (found != index_.end()) {
            // Relinks the list node without copying it, so the pointers handed out earlier, the
            // index key and its iterator all stay valid.
            order_.splice(order_.begin(), order_, found->second);
            return found->second->c_str();
        }
        // The text goes into the list first because the index key has to view the stored copy, not
        // `s`, which may not outlive the call.
        order_.push_front(s);
        try {
            index_.emplace(std::string_view(order_.front()), order_.begin());
        } catch (...) {
            // Keeps list and index in step. A text left in the list but not in the index would be
            // stored a second time later, and evicting the older copy would then erase the newer
            // one's index entry.
            order_.pop_front();
            throw;
        }
        // A call adds at most one text, so dropping one is enough: the 4097th distinct text pushes
        // out the one that was returned longest ago.
        if (order_.size() > kKeptTexts) {
            // The index entry must go first, since its key views the characters that pop_back
            // destroys.
            index_.erase(std::string_view(order_.back()));
            order_.pop_back();
        }
        return order_.front().c_str();
    }
    size_t size() const { return order_.size(); }

private:
    std::list<std::string> order_;  // newest first
    std::unordered_map<std::string_view, std::list<std::string>::iterator> index_;
};

namespace {
// Declared ahead for HeldArray's destructor; the body has to wait until AVS_Clip is complete.
void Unref(AVS_Clip* c);
}

// An array handed out as a result, with the clip references its elements hold.
struct HeldArray {
    std::vector<AVS_Value> elems;
    // One reference for each clip that is a direct element; a nested array is a HeldArray of its
    // own and holds its own clips.
    std::vector<AVS_Clip*> clips;
    HeldArray() = default;
    // A copy would drop the same references a second time when it is destroyed.
    HeldArray(const HeldArray&) = delete;
    HeldArray& operator=(const HeldArray&) = delete;
    // Moving a vector leaves the source empty, so the moved-from object releases nothing, and the
    // elements keep their address.
    HeldArray(HeldArray&& o) noexcept : elems(std::move(o.elems)), clips(std::move(o.clips)) {}
    ~HeldArray()
    {
        for (AVS_Clip* c : clips) Unref(c);
    }
};

// Members are destroyed in reverse order, so the arrays release their clips while `env` still
// exists.
struct AVS_ScriptEnvironment {
    avs::Env env;
    TextPool texts;               // texts handed out
    std::deque<HeldArray> arrays; // arrays handed out, newest last
    std::string lastError;        // a copy: it outlives the pool entry of its text
    bool hasError = false;

    const char* Save(const std::string& s) { return texts.Save(s); }
};

// The counted object behind both clip values and clip handles: they are the same pointer, so they
// share the count and the error state. The count starts at 1 for whoever creates it. Only `refs`
// is atomic; `error` and `failed` are plain fields written by the frame and audio calls.
struct AVS_Clip {
    std::atomic<int> refs{1};
    avs::PClip clip;
    AVS_VideoInfo vi{};
    std::string error;
    bool failed = false;

    explicit AVS_Clip(avs::PClip c) : clip(std::move(c))
    {
        // The info is copied once into the C layout, so the pointer avs_get_video_info returns
        // stays good as long as the handle lives.
        const avs::VideoInfo& v = clip->GetVideoInfo();
        vi.width = v.width;
        vi.height = v.height;
        vi.fps_numerator = v.fps_numerator;
        vi.fps_denominator = v.fps_denominator;
        vi.num_frames = v.num_frames;
        vi.pixel_type = v.pixel_type;
        vi.audio_samples_per_second = v.audio_samples_per_second;
        vi.sample_type = v.sample_type;
        vi.num_audio_samples = v.num_audio_samples;
        vi.nchannels = v.nchannels;
    }
    void Fail(const char* text)
    {
        // Set before the text is copied, so that a failure is still reported, with an empty text,
        // when there is no memory for the copy.
        failed = true;
        try {
            error = text;
        } catch (...) {
            error.clear();
        }
    }
};

namespace {

// The C side sees only the base part. `frame` keeps the pixels alive independently of clip and
// environment, and `vfb` points at `buffer` in the same object, so a Frame must stay where it was
// allocated.
struct Frame : AVS_VideoFrame {
    avs::PVideoFrame frame;
    AVS_VideoFrameBuffer buffer{};
};

// Relaxed order is enough because the caller already holds a reference, so the count cannot reach
// zero meanwhile. Null is not accepted here; callers test for it.
void AddRef(AVS_Clip* c) { c->refs.fetch_add(1, std::memory_order_relaxed); }

void Unref(AVS_Clip* c)
{
    // fetch_sub returns the count before the decrement: 2 means another holder remains, 1 means
    // this was the last. The acquire-release order makes what other threads did with the clip
    // visible before it is deleted.
    if (c && c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete c;
}

AVS_Value Make(char type)
{
    AVS_Value v;
    // Clears the whole union, so a payload that is not set afterwards reads as null or 0.
    std::memset(&v, 0, sizeof v);
    v.type = type;
    return v;
}

// Builds the error value and also records the text as the environment's last failure. `text` may
// itself point into the pool, as when an earlier error value comes back as an argument; it is
// copied to a string before the pool changes.
AVS_Value ErrorValue(AVS_ScriptEnvironment* env, const char* text)
{
    static const char* const kNoMemory = "Out of memory";
    AVS_Value v = Make('e');
    if (!env) {
        v.d.string = "No script environment";
        return v;
    }
    try {
        v.d.string = env->Save(text);
    } catch (...) {
        v.d.string = kNoMemory;
    }
    try {
        // Taken from the value rather than from `text`, so both say "Out of memory" when the pool
        // could not store the text.
        env->lastError = v.d.string;
        env->hasError = true;
    } catch (...) {
        env->hasError = false;  // avs_get_error says nothing rather than something stale
    }
    return v;
}

// An error value among the arguments passes its text on.
struct ArgumentError {
    const char* text;
};

avs::Value ToValue(const AVS_Value& v, int depth = 0)
{
    switch (v.type) {
    case 'v': return {};
    case 'c':
        if (!v.d.clip) throw avs::Error("Invalid argument: a clip value without a clip");
        // Hands on the shared clip inside the handle; the handle's own count does not change.
        return avs::Value(static_cast<AVS_Clip*>(v.d.clip)->clip);
    case 'b': return avs::Value(v.d.boolean != 0);
    case 'i': return avs::Value(v.d.integer);
    case 'f': return avs::Value(v.d.floating_pt);
    case 's':
        if (!v.d.string) throw avs::Error("Invalid argument: a string value without text");
        return avs::Value(v.d.string);
    case 'a': {
        // The depth limit ends the recursion for an array that contains itself: depths 0 to 64
        // pass, 65 throws. A null pointer is accepted when the size is 0 and gives an empty array.
        if (depth > 64 || v.array_size < 0 || (v.array_size > 0 && !v.d.array))
            throw avs::Error("Invalid argument: a malformed array value");
        std::vector<avs::Value> out;
        out.reserve(size_t(v.array_size));
        for (int i = 0; i < v.array_size; ++i) out.push_back(ToValue(v.d.array[i], depth + 1));
        return avs::Value(std::move(out));
    }
    case 'e': throw ArgumentError{v.d.string ? v.d.string : "Unknown error"};
    default: throw avs::Error("Invalid argument: unknown value type");
    }
}

// `held`, when given, receives the references of clips inside an array result.
AVS_Value FromValue(AVS_ScriptEnvironment* env, const avs::Value& v, std::vector<AVS_Clip*>* held = nullptr)
{
    switch (v.type()) {
    case avs::Value::Type::Void: return Make('v');
    case avs::Value::Type::Clip: {
        AVS_Value r = Make('c');
        // The new handle's single reference goes to the returned value or, inside an array, to
        // `held`. A caller therefore must not release the clip elements of a result array; to keep
        // one longer it takes a reference of its own.
        auto* c = new AVS_Clip(v.asClip());
        if (held) {
            try {
                held->push_back(c);
            } catch (...) {
                // At this point nothing else knows the handle, so it would leak.
                Unref(c);
                throw;
            }
        }
        r.d.clip = c;
        return r;
    }
    case avs::Value::Type::Bool: {
        AVS_Value r = Make('b');
        r.d.boolean = v.asBool() ? 1 : 0;
        return r;
    }
    case avs::Value::Type::Int: {
        AVS_Value r = Make('i');
        r.d.integer = v.asInt();
        return r;
    }
    case avs::Value::Type::Float: {
        AVS_Value r = Make('f');
        r.d.floating_pt = v.asFloat();
        return r;
    }
    case avs::Value::Type::String: {
        AVS_Value r = Make('s');
        r.d.string = env->Save(v.asString());
        return r;
    }
    case avs::Value::Type::Array: {
        const auto& in = v.asArray();
        // `array_size` is a short: 40000 elements would come out as -25536.
        if (in.size() > 32767) throw avs::Error("Result array too large");
        HeldArray held;
        held.elems.reserve(in.size());
        // Nested arrays are stored in `env->arrays` before the one that contains them. If an
        // element throws, `held` releases the clips gathered so far.
        for (const avs::Value& e : in) held.elems.push_back(FromValue(env, e, &held.clips));
        env->arrays.push_back(std::move(held));
        AVS_Value r = Make('a');
        r.array_size = short(in.size());
        // Read after the move, from the stored array. Adding at the back or removing at the front
        // of a deque leaves the other elements in place, so the pointer holds until this array is
        // dropped.
        r.d.array = env->arrays.back().elems.data();
        if (env->arrays.size() > kKeptArrays) env->arrays.pop_front();
        return r;
    }
    }
    return Make('v');
}

}  // namespace

// Lets C++ code reach the engine inside a C environment, which keeps owning it; null gives null.
avs::Env* avs::EnvOf(AVS_ScriptEnvironment* env) { return env ? &env->env : nullptr; }

extern "C" {

AVS_ScriptEnvironment* avs_create_script_environment(int version)
{
    if (version > AVISYNTH_INTERFACE_VERSION) return nullptr;
    try {
        return new AVS_ScriptEnvironment();
    } catch (...) {
        return nullptr;
    }
}

void avs_delete_script_environment(AVS_ScriptEnvironment* env)
{
    try {
        delete env;
    } catch (...) {
    }
}

const char* avs_get_error(AVS_ScriptEnvironment* env)
{
    return env && env->hasError ? env->lastError.c_str() : nullptr;
}

// A failed lookup also gives 0 and leaves the last error text alone.
int avs_function_exists(AVS_ScriptEnvironment* env, const char* name)
{
    if (!env || !name) return 0;
    try {
        return env->env.FunctionExists(name) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Converts all arguments first, then calls the engine, then converts the result; a throw from any
// of the three ends in the handlers below as an error value. `values` and `names` grow together,
// one name per argument.
AVS_Value avs_invoke(AVS_ScriptEnvironment* env, const char* name, AVS_Value args, const char** arg_names)
{
    if (!env) return ErrorValue(nullptr, "");
    try {
        if (!name) return ErrorValue(env, "Function Not Found");
        std::vector<avs::Value> values;
        std::vector<std::string> names;
        // An empty name stands for a positional argument, so a null entry and an empty string mean
        // the same.
        auto nameOf = [&](int i) { return arg_names && arg_names[i] ? std::string(arg_names[i]) : std::string(); };
        // The outer array is only the argument list: {1, 2} passes two arguments, while passing
        // one array argument takes {{1, 2}}.
        if (args.type == 'a') {
            if (args.array_size < 0 || (args.array_size > 0 && !args.d.array))
                return ErrorValue(env, "Invalid argument: a malformed array value");
            for (int i = 0; i < args.array_size; ++i) {
                values.push_back(ToValue(args.d.array[i]));
                names.push_back(nameOf(i));
            }
        } else if (args.type != 'v') {
            values.push_back(ToValue(args));
            names.push_back(nameOf(0));
        }
        std::optional<avs::Value> r = env->env.TryInvoke(name, values, names);
        if (!r) return ErrorValue(env, "Function Not Found");
        return FromValue(env, *r);
    } catch (const ArgumentError& e) {
        // ArgumentError does not derive from std::exception, hence its own handler. Its text
        // belongs to the caller's value and is still there, because the arguments outlive the
        // call.
        return ErrorValue(env, e.text);
    } catch (const std::exception& e) {
        return ErrorValue(env, e.what());
    } catch (...) {
        return ErrorValue(env, "Unknown error");
    }
}

AVS_Value avs_void(void) { return Make('v'); }

AVS_Value avs_new_value_bool(int v)
{
    AVS_Value r = Make('b');
    r.d.boolean = v ? 1 : 0;
    return r;
}

AVS_Value avs_new_value_int(int v)
{
    AVS_Value r = Make('i');
    r.d.integer = v;
    return r;
}

AVS_Value avs_new_value_float(double v)
{
    AVS_Value r = Make('f');
    r.d.floating_pt = v;
    return r;
}

// Null is taken as it is here, but ToValue refuses such a value as an argument.
AVS_Value avs_new_value_string(const char* v)
{
    AVS_Value r = Make('s');
    r.d.string = v;
    return r;
}

AVS_Value avs_new_value_array(const AVS_Value* v, int size)
{
    AVS_Value r = Make('a');
    // Clamped to what a short can hold: -1 becomes 0, and 40000 becomes 32767, which leaves the
    // later elements out.
    r.array_size = short(size < 0 ? 0 : (size > 32767 ? 32767 : size));
    r.d.array = v;
    return r;
}

AVS_Value avs_new_value_clip(AVS_Clip* clip)
{
    // Gives a void value, because ToValue refuses a clip value without a clip.
    if (!clip) return Make('v');
    AddRef(clip);
    AVS_Value r = Make('c');
    r.d.clip = clip;
    return r;
}

// Overwrites `*dest` without looking at it: a clip it held before must be released first.
void avs_copy_value(AVS_Value* dest, AVS_Value src)
{
    if (!dest) return;
    if (src.type == 'c' && src.d.clip) AddRef(static_cast<AVS_Clip*>(src.d.clip));
    *dest = src;
}

void avs_release_value(AVS_Value v)
{
    if (v.type == 'c') Unref(static_cast<AVS_Clip*>(v.d.clip));
}

int avs_is_error(AVS_Value v) { return v.type == 'e' ? 1 : 0; }

const char* avs_as_error(AVS_Value v) { return v.type == 'e' ? v.d.string : nullptr; }

AVS_Clip* avs_take_clip(AVS_Value v, AVS_ScriptEnvironment* env)
{
    if (v.type != 'c' || !v.d.clip) {
        // Called for its side effect of recording the text; the value it returns is not needed.
        if (env) ErrorValue(env, "avs_take_clip: the value is not a clip");
        return nullptr;
    }
    auto* c = static_cast<AVS_Clip*>(v.d.clip);
    AddRef(c);
    return c;
}

void avs_release_clip(AVS_Clip* clip) { Unref(clip); }

const AVS_VideoInfo* avs_get_video_info(AVS_Clip* clip) { return clip ? &clip->vi : nullptr; }

const char* avs_clip_get_error(AVS_Clip* clip)
{
    return clip && clip->failed ? clip->error.c_str() : nullptr;
}

AVS_VideoFrame* avs_get_frame(AVS_Clip* clip, int n)
{
    if (!clip) return nullptr;
    clip->failed = false;
    try {
        auto* f = new Frame();
        try {
            f->frame = clip->clip->GetFrame(n);
            if (!f->frame) throw avs::Error("No frame");
        } catch (...) {
            // `f` is a raw pointer until it is returned, so a throwing GetFrame or an empty result
            // must free it here; the outer handlers then record the text.
            delete f;
            throw;
        }
        f->buffer.data = f->frame->GetWritePtr();
        // Counts whole rows including their padding: a pitch of 2560 and 480 rows give 1228800
        // bytes.
        f->buffer.data_size = f->frame->GetPitch() * f->frame->GetHeight();
        f->vfb = &f->buffer;
        f->offset = 0;
        f->pitch = f->frame->GetPitch();
        f->row_size = f->frame->GetRowSize();
        f->height = f->frame->GetHeight();
        return f;
    } catch (const std::exception& e) {
        clip->Fail(e.what());
    } catch (...) {
        clip->Fail("Unknown error");
    }
    return nullptr;
}

// Casts back to the full type, since the C struct has no virtual destructor and the reference to
// the pixels sits in the derived part. Only frames made by avs_get_frame may come here.
void avs_release_video_frame(AVS_VideoFrame* frame) { delete static_cast<Frame*>(frame); }

int avs_get_audio(AVS_Clip* clip, void* buf, int64_t start, int64_t count)
{
    if (!clip) return -1;
    clip->failed = false;
    try {
        if (count < 0) throw avs::Error("avs_get_audio: negative count");
        // Tested before the buffer, so reading nothing into a null buffer succeeds.
        if (count == 0) return 0;
        if (!buf) throw avs::Error("avs_get_audio: no buffer");
        clip->clip->GetAudio(buf, start, count);
        return 0;
    } catch (const std::exception& e) {
        clip->Fail(e.what());
    } catch (...) {
        clip->Fail("Unknown error");
    }
    return -1;
}

int avs_get_pitch(const AVS_VideoFrame* frame) { return frame ? frame->pitch : 0; }
int avs_get_row_size(const AVS_VideoFrame* frame) { return frame ? frame->row_size : 0; }
int avs_get_height(const AVS_VideoFrame* frame) { return frame ? frame->height : 0; }

const unsigned char* avs_get_read_ptr(const AVS_VideoFrame* frame)
{
    return frame && frame->vfb ? frame->vfb->data + frame->offset : nullptr;
}

void avs_bit_blt(AVS_ScriptEnvironment*, unsigned char* dst, int dst_pitch, const unsigned char* src,
                 int src_pitch, int row_size, int height)
{
    if (!dst || !src || row_size <= 0 || height <= 0) return;
    // With no padding on either side the rows are contiguous and one copy does. The product is
    // formed in size_t because row size times height can exceed an int.
    if (dst_pitch == row_size && src_pitch == row_size) {
        std::memcpy(dst, src, size_t(row_size) * size_t(height));
        return;
    }
    for (int y = 0; y < height; ++y) {
        std::memcpy(dst, src, size_t(row_size));
        // Step only between rows, so that the last step cannot leave the buffers.
        if (y + 1 < height) {
            dst += std::ptrdiff_t(dst_pitch);
            src += std::ptrdiff_t(src_pitch);
        }
    }
}

}  // extern "C"

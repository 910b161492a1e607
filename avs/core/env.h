// The script environment: function table, variables, evaluation of script text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "avs/core/clip.h"
#include "avs/core/value.h"

namespace avs {

class Env;

// A function implementation. `args` holds one entry per parameter of the definition, in
// its order: a parameter that was not given is Void; a repeated parameter (`+`, `*`) is
// always one Array value of what matched it (empty when nothing did). Ints passed where a float is expected stay ints
// (read them with asFloat). Throws avs::Error with the bare message.
using FunctionImpl = std::function<Value(const std::vector<Value>& args, Env& env)>;

// One signature. Parameters in the frame server's notation: c clip, i int, f float,
// s string, b bool, . anything; a following `+` means one or more, `*` zero or more;
// `[name]t` is an optional parameter that may be given by name. Example:
// "c[length]i[width]i" or "s+". A name may have several definitions (overloads); the
// first whose parameters match the arguments is called.
struct FunctionDef {
    std::string name;
    std::string params;
    FunctionImpl impl;
};

class Env {
public:
    Env();
    ~Env();
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

    void AddFunction(FunctionDef def);
    // Drops every definition of `def.name` and adds `def` as its only one. Hosts use it to
    // put generated clips in place of the file sources (a fuzzer, for one, must not let a
    // script touch files).
    void ReplaceFunction(FunctionDef def);
    bool FunctionExists(const std::string& name) const;

    // Calls a function as a script call would: named arguments matched by name; an
    // unknown name throws "Script error: There is no function named 'X'.", arguments
    // that fit no signature "Script error: Invalid arguments to function 'X'.".
    // `names` is empty or holds one entry per argument, empty meaning positional.
    Value Invoke(const std::string& name, const std::vector<Value>& args,
                 const std::vector<std::string>& names = {});
    // As Invoke, but std::nullopt instead of those two errors (unknown name, no signature
    // fits). Errors raised by the function itself still throw.
    std::optional<Value> TryInvoke(const std::string& name, const std::vector<Value>& args,
                                   const std::vector<std::string>& names = {});

    // Evaluates script text. `scriptName` appears in error locations; relative paths
    // inside (Import) are taken from `folder` (the current folder when empty). Evaluations
    // nest (Import, Eval) at most 80 deep; deeper is an avs::Error, so a script that
    // imports or evaluates itself ends with an error instead of exhausting the stack.
    Value Evaluate(const std::string& text, const std::string& scriptName = "[script]",
                   const std::string& folder = "");
    // Evaluates a script file in the current variables, as the script function Import.
    Value Import(const std::string& path);

    void SetVar(const std::string& name, Value v);
    bool GetVar(const std::string& name, Value& out) const;

    // The folder against which relative source paths are resolved right now (the
    // folder of the script being evaluated, or empty for the current folder).
    std::string CurrentFolder() const;
    // `path` made absolute against CurrentFolder() when it is relative.
    std::string ResolvePath(const std::string& path) const;

    // Told how far the file sources opened by calls in this environment are in reading a
    // file to index it (the first open of a video; decode/progress.h: bytes done of the
    // file's, false to stop, which makes that source fail). Empty (the default) for none.
    // Called on the thread that evaluates.
    using IndexProgress = std::function<bool(int64_t done, int64_t total)>;
    void SetIndexProgress(IndexProgress progress);
    const IndexProgress& GetIndexProgress() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Registration of the built-in functions, one call per source file group. Env's
// constructor calls them all.
void RegisterAudioFunctions(Env& env);     // avs/filters/audio_*.cpp
void RegisterSourceFunctions(Env& env);    // avs/filters/source_*.cpp
void RegisterVideoFunctions(Env& env);     // avs/filters/video_*.cpp

}  // namespace avs

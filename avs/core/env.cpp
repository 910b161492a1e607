/*
 * Runs scripts against a table of registered functions and a set of variables. Evaluate parses a
 * text and runs its statements in order; expressions are evaluated recursively, and calls end in
 * TryInvoke, which takes the first registered signature that the arguments fit. Import and Eval
 * are registered functions that re-enter Evaluate on the same Env, so nested scripts share the
 * variables, while folder and script name are saved and restored around each run. An error gets
 * its location at the innermost expression that meets it, and Evaluate makes it plain again on the
 * way out.
 */
#include "avs/core/env.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "avs/core/script_parser.h"

namespace avs {

namespace {

using script::Lower;

// One parameter of a signature in the frame server's notation.
struct Param {
    std::string name;   // lower case; empty for a positional-only parameter
    char type = '.';    // c i f s b .
    char repeat = 0;    // 0, '+' or '*'
    bool optional = false;
};

// One overload. A function name maps to a list of these, tried in the order they were added.
struct Signature {
    std::string name;  // as registered
    std::vector<Param> params;
    FunctionImpl impl;
};

// Reads the notation from left to right: "s[name]s" gives a required string without a name, then
// an optional string called "name"; "s+" gives one string parameter with repeat '+'. Brackets are
// what make a parameter optional. Any other character where a type is expected throws.
std::vector<Param> ParseParams(const std::string& fn, const std::string& text)
{
    std::vector<Param> out;
    size_t i = 0;
    auto bad = [&] { return Error("Bad parameter list \"" + text + "\" of function '" + fn + "'"); };
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == ',') {
            ++i;
            continue;
        }
        Param p;
        if (c == '[') {
            const size_t close = text.find(']', i);
            if (close == std::string::npos) throw bad();
            p.name = Lower(text.substr(i + 1, close - i - 1));
            p.optional = true;
            i = close + 1;
            while (i < text.size() && text[i] == ' ') ++i;
            // A bracketed name needs a type after it, so "[name]" alone is refused.
            if (i >= text.size()) throw bad();
        }
        const char t = text[i];
        if (t != 'c' && t != 'i' && t != 'f' && t != 's' && t != 'b' && t != '.') throw bad();
        p.type = t;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '*')) p.repeat = text[i++];
        out.push_back(std::move(p));
    }
    return out;
}

// 'f' takes any number, ints included, while 'i' takes ints only. '.' takes anything but void, so
// a void argument fits no type.
bool TypeFits(char type, const Value& v)
{
    switch (type) {
    case 'c': return v.isClip();
    case 'i': return v.isInt();
    case 'f': return v.isNumber();
    case 's': return v.isString();
    case 'b': return v.isBool();
    default: return !v.isVoid();
    }
}

// Fills one slot per parameter from the arguments, or returns false when they do not fit.
bool Match(const std::vector<Param>& params, const std::vector<Value>& args,
           const std::vector<std::string>& names, std::vector<Value>& out)
{
    // Both lists point into `args`, which must stay unchanged until the slots are filled.
    std::vector<const Value*> positional;
    std::vector<std::pair<std::string, const Value*>> named;
    for (size_t a = 0; a < args.size(); ++a) {
        // `names` may be shorter than `args`: arguments past its end, like those with an empty
        // name, are positional.
        if (a < names.size() && !names[a].empty())
            named.emplace_back(Lower(names[a]), &args[a]);
        else
            positional.push_back(&args[a]);
    }
    out.assign(params.size(), Value());
    std::vector<bool> given(params.size(), false);
    size_t a = 0;
    for (size_t p = 0; p < params.size(); ++p) {
        const Param& par = params[p];
        // A repeated parameter takes as many fitting arguments as it can and gives none back. With
        // "i*i" and the arguments 1, 2 the run takes both, the second parameter finds nothing, and
        // the match fails.
        if (par.repeat) {
            std::vector<Value> run;
            while (a < positional.size() && TypeFits(par.type, *positional[a])) run.push_back(*positional[a++]);
            // An empty run of a `+` parameter may still be supplied by name (checked below).
            given[p] = !run.empty();
            // The slot is an array even when the run is empty, so an implementation may call
            // asArray without asking first, as Import does.
            out[p] = Value(std::move(run));
            continue;
        }
        if (a < positional.size()) {
            const Value& v = *positional[a];
            // A void argument uses up its position but leaves the optional parameter ungiven, so a
            // named argument can still fill it.
            if (v.isVoid() && par.optional) {
                ++a;
                continue;
            }
            if (!TypeFits(par.type, v)) return false;
            out[p] = v;
            given[p] = true;
            ++a;
            continue;
        }
        if (!par.optional) {
            // A required parameter left: fine only if a named argument supplies it (it cannot).
            return false;
        }
    }
    // Positional arguments left over mean the call does not fit this signature.
    if (a < positional.size()) return false;
    for (const auto& [name, v] : named) {
        size_t p = 0;
        while (p < params.size() && !(params[p].optional && params[p].name == name)) ++p;
        // Fails on a name the signature lacks and on a parameter that already has a value, whether
        // by position or by an earlier use of the name.
        if (p == params.size() || given[p]) return false;
        const Param& par = params[p];
        // By name, a repeated parameter takes either an array whose elements all fit or a single
        // value, which is wrapped so that the slot is an array here too.
        if (par.repeat) {
            if (v->isArray()) {
                for (const Value& e : v->asArray())
                    if (!TypeFits(par.type, e)) return false;
                out[p] = *v;
            } else {
                if (!TypeFits(par.type, *v)) return false;
                out[p] = Value(std::vector<Value>{*v});
            }
        } else {
            // A named void counts as not given: the slot stays void, as if the argument had been
            // left out.
            if (v->isVoid()) continue;
            if (!TypeFits(par.type, *v)) return false;
            out[p] = *v;
        }
        given[p] = true;
    }
    // A required `+` run that nothing supplied.
    for (size_t p = 0; p < params.size(); ++p)
        if (params[p].repeat == '+' && !params[p].optional && !given[p]) return false;
    return true;
}

// An error that already carries the location of the script being evaluated.
class LocatedError : public Error {
public:
    using Error::Error;
};

// `e` met at `loc` of `scriptName`, its kind kept when it has one.
LocatedError Located(const std::exception& e, const std::string& scriptName, script::Loc loc)
{
    return LocatedError(fw::ErrorOf(e).AtPlace(scriptName, loc.line, loc.column));
}

// Keeps the low 32 bits, so script integers wrap round instead of overflowing: 2147483647 + 1 is
// 2147483648 in 64 bits and comes back as -2147483648.
constexpr int32_t Wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

int CompareNoCase(const std::string& a, const std::string& b)
{
    const std::string la = Lower(a), lb = Lower(b);
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

// An import also counts as an evaluation. As this limit is below kMaxEvalDepth, a script that only
// imports itself stops here, with the message about imports.
constexpr int kMaxImportDepth = 64;
// Each level costs the parser's and the evaluator's recursion; 80 of them stay well inside
// the stack even of a sanitizer build.
constexpr int kMaxEvalDepth = 80;
// A script is text someone wrote; anything larger is not one (a film, a disk image).
constexpr int64_t kMaxScriptBytes = 16 * 1024 * 1024;

// The whole text of a script file. Refuses what is not a regular file before reading a
// byte: a FIFO or a device (/dev/zero) would block or never end. The open does not block
// even when the path is swapped for a FIFO after a check, and the read stops at the size
// limit even when the file grows meanwhile.
std::string ReadScriptFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw Error("Import: couldn't open \"" + path + "\"");
    // Closes the descriptor on every way out, the throws below included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    // Asks the open descriptor, not the path, so the file that is checked is the one that is read.
    if (::fstat(fd, &st) != 0) throw Error("Import: couldn't read \"" + path + "\": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw Error("Import: \"" + path + "\" is not a regular file");
    if (st.st_size > kMaxScriptBytes)
        throw Error("Import: \"" + path + "\" is too large for a script (" + std::to_string(st.st_size) +
                    " bytes, at most " + std::to_string(kMaxScriptBytes) + ")");
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the read before any data came; this is no failure, so it is
            // tried again.
            if (errno == EINTR) continue;
            throw Error("Import: couldn't read \"" + path + "\": " + std::strerror(errno));
        }
        if (n == 0) break;
        text.append(buf, size_t(n));
        // Checked after each block, so the text exceeds the limit by at most one buffer before the
        // read gives up.
        if (int64_t(text.size()) > kMaxScriptBytes)
            throw Error("Import: \"" + path + "\" is too large for a script");
    }
    return text;
}

}  // namespace

struct Env::Impl {
    std::map<std::string, std::vector<Signature>> functions;  // by lower-case name
    // One flat table without scopes: what an imported or evaluated script assigns, "last"
    // included, stays visible to the script that called it.
    std::map<std::string, Value> vars;                        // by lower-case name
    std::vector<std::string> folders;                         // script folders being evaluated
    int importDepth = 0;
    int evalDepth = 0;  // Evaluate calls in progress (Import and Eval nest them)

    // The way back to the owner, through which the evaluator looks up and calls functions.
    Env* env = nullptr;
    // Goes into the location of errors, so it has to name the script whose nodes are being
    // evaluated.
    std::string scriptName;  // of the script being evaluated right now
    IndexProgress indexProgress;

    Value Eval(const script::Node& n);
    Value EvalCall(const script::Node& n);
    Value EvalName(const script::Node& n);
    Value EvalBinary(const std::string& op, const Value& a, const Value& b);
    Value EvalUnary(const script::Node& n, const Value& a);
    bool Cond(const Value& v, const char* what);
    Value Run(const script::Program& prog);
};

Env::Env() : d_(std::make_unique<Impl>())
{
    // Must be set before anything is evaluated, since names, calls and clip operators go through
    // it.
    d_->env = this;
    AddFunction({"Import", "s+", [](const std::vector<Value>& args, Env& env) {
                     Value result;
                     // With several files the value is that of the last one. The '+' in the
                     // signature guarantees at least one.
                     for (const Value& file : args[0].asArray()) result = env.Import(file.asString());
                     return result;
                 }});
    AddFunction({"Eval", "s[name]s", [](const std::vector<Value>& args, Env& env) {
                     // An omitted name arrives as a void slot, which is why the type is tested
                     // before the text is read.
                     const std::string name = args[1].isString() ? args[1].asString() : "Eval";
                     // Passes on the caller's folder, so relative paths in the evaluated text mean
                     // what they mean in the calling script.
                     return env.Evaluate(args[0].asString(), name, env.CurrentFolder());
                 }});
    RegisterAudioFunctions(*this);
    RegisterSourceFunctions(*this);
    RegisterVideoFunctions(*this);
}

Env::~Env() = default;

// Adding a name that exists appends an overload, which is reached only when the earlier ones do
// not fit. The parameter list is parsed before the table is touched, so a bad one throws without
// adding anything.
void Env::AddFunction(FunctionDef def)
{
    Signature sig;
    sig.params = ParseParams(def.name, def.params);
    sig.name = def.name;
    sig.impl = std::move(def.impl);
    d_->functions[Lower(def.name)].push_back(std::move(sig));
}

void Env::ReplaceFunction(FunctionDef def)
{
    // Removes all overloads of the name first; an earlier one left in place would be matched ahead
    // of the new one. This also reads the name before `def` is moved from.
    d_->functions.erase(Lower(def.name));
    AddFunction(std::move(def));
}

bool Env::FunctionExists(const std::string& name) const { return d_->functions.count(Lower(name)) != 0; }

// Gives nullopt both for an unknown name and for arguments that fit no overload; callers that need
// to tell these apart ask FunctionExists. Once a signature fits, its result is final: an error
// thrown by the implementation passes through and no further overload is tried.
std::optional<Value> Env::TryInvoke(const std::string& name, const std::vector<Value>& args,
                                    const std::vector<std::string>& names)
{
    auto it = d_->functions.find(Lower(name));
    if (it == d_->functions.end()) return std::nullopt;
    std::vector<Value> slots;
    for (const Signature& sig : it->second) {
        // Match resets the slots at the start of the second stage, and they are used only after it
        // returns true, so leftovers of a failed attempt do not reach an implementation.
        if (Match(sig.params, args, names, slots)) return sig.impl(slots, *this);
    }
    return std::nullopt;
}

Value Env::Invoke(const std::string& name, const std::vector<Value>& args, const std::vector<std::string>& names)
{
    if (!FunctionExists(name)) throw Error("Script error: There is no function named '" + name + "'.");
    std::optional<Value> r = TryInvoke(name, args, names);
    if (!r) throw Error("Script error: Invalid arguments to function '" + name + "'.");
    return std::move(*r);
}

void Env::SetVar(const std::string& name, Value v) { d_->vars[Lower(name)] = std::move(v); }

bool Env::GetVar(const std::string& name, Value& out) const
{
    auto it = d_->vars.find(Lower(name));
    if (it == d_->vars.end()) return false;
    out = it->second;
    return true;
}

std::string Env::CurrentFolder() const { return d_->folders.empty() ? std::string() : d_->folders.back(); }

void Env::SetIndexProgress(IndexProgress progress) { d_->indexProgress = std::move(progress); }

const Env::IndexProgress& Env::GetIndexProgress() const { return d_->indexProgress; }

// Takes a relative path from the folder of the script being evaluated: "c.wav" in a script of
// "/a/b" becomes "/a/b/c.wav". Empty and absolute paths, and paths used while no folder is known,
// come back unchanged.
std::string Env::ResolvePath(const std::string& path) const
{
    const std::filesystem::path p(path);
    const std::string folder = CurrentFolder();
    if (path.empty() || p.is_absolute() || folder.empty()) return path;
    return (std::filesystem::path(folder) / p).string();
}

Value Env::Evaluate(const std::string& text, const std::string& scriptName, const std::string& folder)
{
    if (d_->evalDepth >= kMaxEvalDepth)
        throw Error("Evaluate: more than " + std::to_string(kMaxEvalDepth) +
                    " nested evaluations (does a script import or evaluate itself?)");
    // The destructor takes the count back when an error leaves the function too; otherwise failed
    // scripts would use up the limit for later ones.
    struct Depth {
        int& n;
        explicit Depth(int& d) : n(d) { ++n; }
        ~Depth() { --n; }
    } depth(d_->evalDepth);
    // Makes this script the current one and brings back the caller's name and folder at the end,
    // also after an error. The name is saved before it is overwritten.
    struct Scope {
        Impl& d;
        std::string savedName;
        Scope(Impl& impl, const std::string& name, const std::string& folder) : d(impl), savedName(impl.scriptName)
        {
            d.folders.push_back(folder);
            d.scriptName = name;
        }
        ~Scope()
        {
            d.folders.pop_back();
            d.scriptName = savedName;
        }
    } scope(*d_, scriptName, folder);
    try {
        const script::Program prog = script::Parse(text, scriptName);
        return d_->Run(prog);
    } catch (const LocatedError& e) {
        // Plain again, so that a caller's script adds its own location after this one.
        throw Error(static_cast<const fw::Error&>(e));
    }
}

Value Env::Import(const std::string& path)
{
    const std::string resolved = ResolvePath(path);
    if (d_->importDepth >= kMaxImportDepth)
        throw Error("Import: more than " + std::to_string(kMaxImportDepth) +
                    " nested imports (does a script import itself?)");
    const std::string text = ReadScriptFile(resolved);
    struct Depth {
        int& n;
        explicit Depth(int& d) : n(d) { ++n; }
        ~Depth() { --n; }
    } depth(d_->importDepth);
    // The imported file's own folder becomes current: when "/a/main.avs" imports "sub/x.avs",
    // relative paths inside x.avs start from "/a/sub". The resolved path serves as the script name
    // in error locations.
    return Evaluate(text, resolved, std::filesystem::path(resolved).parent_path().string());
}

// ---- evaluation ----

Value Env::Impl::Run(const script::Program& prog)
{
    // The script's value is that of its final statement if this is an expression, void if it is an
    // assignment. A return ends the run at once with its own value, and an empty program gives
    // void.
    Value result;
    const size_t n = prog.statements.size();
    for (size_t i = 0; i < n; ++i) {
        const script::Statement& st = prog.statements[i];
        Value v = Eval(*st.expr);
        switch (st.kind) {
        case script::Statement::Kind::Return:
            return v;
        case script::Statement::Kind::Assign:
            vars[Lower(st.name)] = std::move(v);
            result = Value();
            break;
        case script::Statement::Kind::Expr:
            if (i + 1 < n) {
                // A clip from an expression before the end becomes "last", the implicit first
                // argument of later calls. Other values are dropped and leave "last" as it was.
                // The final expression is returned without being stored.
                if (v.isClip()) vars["last"] = v;
                result = Value();
            } else {
                result = std::move(v);
            }
            break;
        }
    }
    return result;
}

bool Env::Impl::Cond(const Value& v, const char* what)
{
    // Numbers are not taken as conditions: `1 && true` throws.
    if (!v.isBool()) throw Error(std::string("Evaluate: ") + what + " must be true or false");
    return v.asBool();
}

Value Env::Impl::Eval(const script::Node& n)
{
    using K = script::Node::Kind;
    // Nodes nest, so an error passes through several of these handlers. The innermost gives it a
    // location, and the outer ones let a LocatedError through unchanged, which keeps the most
    // precise place.
    try {
        switch (n.kind) {
        case K::Literal: return n.literal;
        case K::Name: return EvalName(n);
        case K::Call: return EvalCall(n);
        case K::Unary: {
            const Value a = Eval(*n.kids[0]);
            return EvalUnary(n, a);
        }
        case K::Binary: {
            // Separate statements fix the order, left before right. As arguments of one call the
            // two could run in either order, and an operand can have effects, such as an Import
            // that sets variables.
            const Value a = Eval(*n.kids[0]);
            const Value b = Eval(*n.kids[1]);
            return EvalBinary(n.op, a, b);
        }
        case K::Chain: {
            std::vector<Value> vals;
            vals.reserve(n.kids.size());
            // The operands are evaluated left to right, although they are combined from the right.
            for (const auto& k : n.kids) vals.push_back(Eval(*k));
            Value acc = vals.back();
            // Starts with the last pair and works to the front: for the values 10, 4, 3 joined by
            // '-', i = 1 gives 4 - 3 = 1, then i = 0 gives 10 - 1 = 9.
            for (size_t i = vals.size() - 1; i-- > 0;) {
                // Handled here so that a failure is placed at the operator that caused it instead
                // of at the chain as a whole.
                try {
                    acc = EvalBinary(n.ops[i], vals[i], acc);
                } catch (const LocatedError&) {
                    throw;
                } catch (const std::exception& e) {
                    throw Located(e, scriptName, n.opLocs[i]);
                }
            }
            return acc;
        }
        case K::And: {
            // A false left side settles the result: the right side is neither evaluated nor
            // checked for its type.
            if (!Cond(Eval(*n.kids[0]), "the operands of '&&'")) return Value(false);
            return Value(Cond(Eval(*n.kids[1]), "the operands of '&&'"));
        }
        case K::Or: {
            // The same for a true left side.
            if (Cond(Eval(*n.kids[0]), "the operands of '||'")) return Value(true);
            return Value(Cond(Eval(*n.kids[1]), "the operands of '||'"));
        }
        case K::Ternary:
            // Only the chosen branch is evaluated, so the other may hold an expression that would
            // fail.
            return Cond(Eval(*n.kids[0]), "the condition of '?:'") ? Eval(*n.kids[1]) : Eval(*n.kids[2]);
        }
        return Value();
    } catch (const LocatedError&) {
        throw;
    } catch (const std::exception& e) {
        throw Located(e, scriptName, n.loc);
    }
}

Value Env::Impl::EvalName(const script::Node& n)
{
    // A variable hides a function of the same name when the name stands alone. EvalCall does not
    // look at variables, so the function can still be called with parentheses.
    auto v = vars.find(Lower(n.name));
    if (v != vars.end()) return v->second;
    if (!env->FunctionExists(n.name)) throw Error("I don't know what '" + n.name + "' means.");
    // A bare name is first tried as a call without arguments, and with "last" as its one argument
    // only if no overload accepts that.
    if (auto r = env->TryInvoke(n.name, {})) return std::move(*r);
    auto last = vars.find("last");
    if (last != vars.end())
        if (auto r = env->TryInvoke(n.name, {last->second})) return std::move(*r);
    throw Error("Script error: Invalid arguments to function '" + n.name + "'.");
}

Value Env::Impl::EvalCall(const script::Node& n)
{
    std::vector<Value> args;
    args.reserve(n.kids.size() + 1);
    // Arguments come before the check of the function's name, so an error inside one is reported
    // ahead of an unknown function.
    for (const auto& k : n.kids) args.push_back(Eval(*k));
    if (!env->FunctionExists(n.name)) throw Error("Script error: There is no function named '" + n.name + "'.");
    if (auto r = env->TryInvoke(n.name, args, n.argNames)) return std::move(*r);
    if (!n.method) {
        // Looked up only now, because evaluating the arguments may itself have changed "last". The
        // call as written had its chance first, so an explicit clip is preferred to the implicit
        // one.
        auto last = vars.find("last");
        if (last != vars.end()) {
            args.insert(args.begin(), last->second);
            std::vector<std::string> names = n.argNames;
            // Names pair with arguments by index, so the inserted clip needs an empty name in
            // front: "", "x" becomes "", "", "x". Without it the names would slide onto the wrong
            // arguments.
            names.insert(names.begin(), std::string());
            if (auto r = env->TryInvoke(n.name, args, names)) return std::move(*r);
        }
    }
    throw Error("Script error: Invalid arguments to function '" + n.name + "'.");
}

Value Env::Impl::EvalUnary(const script::Node& n, const Value& a)
{
    if (n.op == "!") return Value(!Cond(a, "the operand of '!'"));
    if (!a.isNumber()) throw Error("Evaluate: unary '" + n.op + "' needs a number");
    if (n.op == "+") return a;
    // Widened before negating, because the negative of -2147483648 does not fit in 32 bits; it
    // wraps back to -2147483648.
    if (a.isInt()) return Value(int(Wrap32(-int64_t(a.asInt()))));
    return Value(-a.asFloat());
}

Value Env::Impl::EvalBinary(const std::string& op, const Value& a, const Value& b)
{
    if (op == "++") {
        // Clip operators are calls of registered functions, so replacing AlignedSplice or
        // UnalignedSplice changes what the operator does.
        if (a.isClip() && b.isClip()) return env->Invoke("AlignedSplice", {a, b});
        throw Error("Evaluate: operands of '++' must be clips");
    }
    if (op == "+") {
        if (a.isClip() && b.isClip()) return env->Invoke("UnalignedSplice", {a, b});
        if (a.isString() && b.isString()) return Value(a.asString() + b.asString());
        if (!(a.isNumber() && b.isNumber()))
            throw Error("Evaluate: operands of '+' must both be numbers, strings or clips");
        // Two ints give an int; a float on either side makes the result a float.
        if (a.isInt() && b.isInt()) return Value(int(Wrap32(int64_t(a.asInt()) + b.asInt())));
        return Value(a.asFloat() + b.asFloat());
    }
    if (op == "-" || op == "*" || op == "/" || op == "%") {
        if (!(a.isNumber() && b.isNumber())) throw Error("Evaluate: operands of '" + op + "' must be numbers");
        // The operand types choose the arithmetic: 7 / 2 is 3, but 7 / 2.0 is 3.5. In 64 bits no
        // product of two ints overflows, and the result is then wrapped: 65536 * 65536 gives 0.
        if (a.isInt() && b.isInt()) {
            const int64_t x = a.asInt(), y = b.asInt();
            if (op == "-") return Value(int(Wrap32(x - y)));
            if (op == "*") return Value(int(Wrap32(x * y)));
            // Has to come before the division and the remainder, both undefined in C++ for a zero
            // divisor.
            if (y == 0) throw Error("Evaluate: division by zero");
            // C++ division truncates toward zero; 64-bit keeps INT_MIN / -1 defined.
            return Value(int(Wrap32(op == "/" ? x / y : x % y)));
        }
        const double x = a.asFloat(), y = b.asFloat();
        if (op == "-") return Value(x - y);
        if (op == "*") return Value(x * y);
        // Floats follow the same rule as ints and raise an error where the division would give an
        // infinity or NaN.
        if (y == 0) throw Error("Evaluate: division by zero");
        // The remainder takes the sign of the left operand, as with ints: -7.5 % 2 is -1.5.
        return Value(op == "/" ? x / y : std::fmod(x, y));
    }
    // Comparisons.
    int cmp = 0;
    // Cleared for types that can only be equal or different; their `cmp` of 1 says "different",
    // not "greater".
    bool ordered = true;
    if (a.isNumber() && b.isNumber()) {
        if (a.isInt() && b.isInt())
            cmp = a.asInt() < b.asInt() ? -1 : (a.asInt() > b.asInt() ? 1 : 0);
        else
            cmp = a.asFloat() < b.asFloat() ? -1 : (a.asFloat() > b.asFloat() ? 1 : 0);
    } else if (a.isString() && b.isString()) {
        // Letter case does not count, so "ABC" == "abc" is true.
        cmp = CompareNoCase(a.asString(), b.asString());
    } else if (a.isBool() && b.isBool()) {
        cmp = a.asBool() == b.asBool() ? 0 : 1;
        ordered = false;
    } else if (a.isClip() && b.isClip()) {
        // Compares identity, not content: two clips made separately from the same file are
        // different.
        cmp = a.asClip() == b.asClip() ? 0 : 1;
        ordered = false;
    } else {
        throw Error("Evaluate: operands of '" + op + "' cannot be compared");
    }
    if (op == "==") return Value(cmp == 0);
    if (op == "!=" || op == "<>") return Value(cmp != 0);
    // Comes after the equality operators, which bools and clips do support.
    if (!ordered) throw Error("Evaluate: operands of '" + op + "' must be numbers or strings");
    if (op == "<") return Value(cmp < 0);
    if (op == ">") return Value(cmp > 0);
    if (op == "<=") return Value(cmp <= 0);
    return Value(cmp >= 0);
}

}  // namespace avs

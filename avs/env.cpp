// Placeholder until the evaluator lands.
#include "avs/env.h"

namespace avs {
struct Env::Impl {};
Env::Env() : d_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete: std::unique_ptr needs the full type to delete it, and
// the header only declares it.
Env::~Env() = default;
void Env::AddFunction(FunctionDef) {}
bool Env::FunctionExists(const std::string&) const { return false; }
// Throws for each name, in step with FunctionExists, which finds none.
Value Env::Invoke(const std::string& name, const std::vector<Value>&, const std::vector<std::string>&)
{
    throw Error("Script error: There is no function named '" + name + "'.");
}
Value Env::Evaluate(const std::string&, const std::string&, const std::string&) { throw Error("not implemented"); }
Value Env::Import(const std::string&) { throw Error("not implemented"); }
void Env::SetVar(const std::string&, Value) {}
bool Env::GetVar(const std::string&, Value&) const { return false; }
std::string Env::CurrentFolder() const { return {}; }
std::string Env::ResolvePath(const std::string& p) const { return p; }
}  // namespace avs

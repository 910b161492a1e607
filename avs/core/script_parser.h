// Tokenizer and parser of the script language: text in, syntax tree out. No evaluation.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "avs/core/value.h"

namespace avs::script {

// 1-based line and column (in bytes) of a token in the script text.
struct Loc {
    int line = 1;
    int column = 1;
};

// " (<file>, line <n>, column <c>)", the suffix every located error carries.
std::string LocationSuffix(const std::string& scriptName, Loc loc);

struct Node;
using PNode = std::unique_ptr<Node>;

struct Node {
    enum class Kind {
        Literal,  // `literal`
        Name,     // a bare name: variable, else F(), else F(last)
        Call,     // `name`(kids...) with `argNames`; `method`: kids[0] is the object
        Unary,    // `op` kids[0]: "-", "+", "!"
        Binary,   // kids[0] `op` kids[1]: * / % == != <> < > <= >=
        Chain,    // kids[0] ops[0] kids[1] ops[1] ... with + - ++, grouped from the right
        And,      // kids[0] && kids[1], short-circuit
        Or,       // kids[0] || kids[1], short-circuit
        Ternary,  // kids[0] ? kids[1] : kids[2]
    };
    Kind kind = Kind::Literal;
    Loc loc;
    Value literal;
    std::string name;                   // as written
    std::string op;
    std::vector<PNode> kids;
    std::vector<std::string> argNames;  // Call: one per kid, empty = positional
    std::vector<std::string> ops;       // Chain: the operators between the kids
    std::vector<Loc> opLocs;            // Chain: where each operator stands
    bool method = false;
};

struct Statement {
    enum class Kind { Assign, Expr, Return };
    Kind kind = Kind::Expr;
    Loc loc;
    std::string name;  // Assign: the variable as written
    PNode expr;
};

struct Program {
    std::vector<Statement> statements;
};

// Parses a whole script. Syntax errors throw avs::Error "Script error: ..." with the
// location suffix appended.
Program Parse(const std::string& text, const std::string& scriptName);

// ASCII lower case, the folding used for every name.
std::string Lower(const std::string& s);

}  // namespace avs::script

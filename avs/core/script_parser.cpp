/*
 * Turns script text into a syntax tree in two passes. The Lexer cuts the whole text into tokens,
 * dropping blanks and comments and joining continued lines, and closes the list with an End token.
 * The Parser walks that list by recursive descent, one method per precedence level from the
 * ternary down to atoms, and yields the statements. Line breaks end statements, so they are tokens
 * too; the Parser's count of open parentheses decides whether they are skipped. Either pass stops
 * at its first error by throwing an Error with the location.
 */
#include "avs/core/script_parser.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace avs::script {

std::string LocationSuffix(const std::string& scriptName, Loc loc)
{
    return " (" + scriptName + ", line " + std::to_string(loc.line) + ", column " +
           std::to_string(loc.column) + ")";
}

// Folds A to Z by hand, so the result doesn't depend on the locale and the bytes of UTF-8
// sequences pass unchanged.
std::string Lower(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

namespace {

struct Token {
    enum class Kind { Int, Float, String, Name, Op, Newline, End };
    Kind kind = Kind::End;
    Loc loc;
    std::string text;  // Name, Op, String
    int64_t i = 0;
    double f = 0;
};

// A carriage return counts as a blank, so CR LF line ends work; a line feed doesn't, since it
// becomes a token.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }
int HexValue(char c)
{
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Lexer {
public:
    Lexer(const std::string& text, const std::string& scriptName) : s_(text), name_(scriptName)
    {
        if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3, col_ = 4;  // UTF-8 byte order mark
    }

    std::vector<Token> Run()
    {
        std::vector<Token> out;
        for (;;) {
            SkipBlanksAndComments();
            Token t;
            t.loc = {line_, col_};
            if (pos_ >= s_.size()) {
                t.kind = Token::Kind::End;
                out.push_back(t);
                return out;
            }
            const char c = s_[pos_];
            if (c == '\n') {
                Advance();
                if (JoinNextLine()) continue;
                t.kind = Token::Kind::Newline;
            } else if (c == '\\') {
                // A backslash followed only by blanks (or a comment) joins the next line.
                size_t p = pos_ + 1;
                while (p < s_.size() && IsBlank(s_[p])) ++p;
                if (p < s_.size() && s_[p] != '\n' && s_[p] != '#')
                    Fail(t.loc, "Script error: unexpected character '\\'");
                while (pos_ < s_.size() && s_[pos_] != '\n') Advance();
                if (pos_ < s_.size()) Advance();
                continue;
            } else if (c == '"') {
                LexString(t);
            } else if (IsDigit(c) || (c == '.' && pos_ + 1 < s_.size() && IsDigit(s_[pos_ + 1]))) {
                // A dot starts a number only when a digit follows: `.5` is a Float, while the dot
                // in `a.Trim` is an operator.
                LexNumber(t);
            } else if (c == '$') {
                LexHex(t);
            } else if (IsNameStart(c)) {
                size_t b = pos_;
                while (pos_ < s_.size() && IsNameChar(s_[pos_])) Advance();
                t.kind = Token::Kind::Name;
                t.text = s_.substr(b, pos_ - b);
                // `__end__` in any letter case ends the script: the text after it is never
                // tokenized, so even an unterminated string there raises no error.
                if (Lower(t.text) == "__end__") {
                    t.kind = Token::Kind::End;
                    t.text.clear();
                    out.push_back(t);
                    return out;
                }
            } else {
                LexOp(t);
            }
            out.push_back(std::move(t));
        }
    }

private:
    [[noreturn]] void Fail(Loc loc, const std::string& msg) const
    {
        throw Error(msg + LocationSuffix(name_, loc));
    }

    // Keeps line_ and col_ in step with pos_, which is why the scanning code never changes pos_
    // directly. The caller makes sure that pos_ is inside the text.
    void Advance()
    {
        if (s_[pos_] == '\n') {
            ++line_;
            col_ = 1;
        } else {
            ++col_;
        }
        ++pos_;
    }

    bool At(const char* lit) const { return s_.compare(pos_, std::char_traits<char>::length(lit), lit) == 0; }

    // Stops at a line feed, also the one that ends a `#` comment, so Run still sees it. Block
    // comments swallow their line breaks, so a statement may go on behind one.
    void SkipBlanksAndComments()
    {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (IsBlank(c)) {
                Advance();
            } else if (c == '#') {
                while (pos_ < s_.size() && s_[pos_] != '\n') Advance();
            } else if (At("/*")) {
                const Loc start{line_, col_};
                Advance(), Advance();
                while (pos_ < s_.size() && !At("*/")) Advance();
                if (pos_ >= s_.size()) Fail(start, "Script error: unterminated comment");
                Advance(), Advance();
            } else if (At("[*")) {
                const Loc start{line_, col_};
                // This kind nests. The opener itself is counted in the loop, so `[* a [* b *] c
                // *]` goes 1, 2, 1, 0 and ends at the last `*]`.
                int depth = 0;
                while (pos_ < s_.size()) {
                    if (At("[*")) {
                        ++depth;
                        Advance(), Advance();
                    } else if (At("*]")) {
                        Advance(), Advance();
                        if (--depth == 0) break;
                    } else {
                        Advance();
                    }
                }
                if (depth != 0) Fail(start, "Script error: unterminated comment");
            } else {
                return;
            }
        }
    }

    // After a newline: a `\` as the first non-blank of the next line joins it to this one.
    bool JoinNextLine()
    {
        // Looks ahead with a copy of the position, so pos_ has not moved when there is no
        // backslash. Only the very next line is tried: a blank line between breaks the join.
        size_t p = pos_;
        while (p < s_.size() && IsBlank(s_[p])) ++p;
        if (p >= s_.size() || s_[p] != '\\') return false;
        while (pos_ <= p) Advance();
        return true;
    }

    // Reads raw text: there are no escapes, and line breaks may stand inside. The three-quote form
    // is tested first, as its opener would otherwise read as an empty string and a new opening
    // quote.
    void LexString(Token& t)
    {
        t.kind = Token::Kind::String;
        if (At("\"\"\"")) {
            Advance(), Advance(), Advance();
            size_t b = pos_;
            while (pos_ < s_.size() && !At("\"\"\"")) Advance();
            if (pos_ >= s_.size()) Fail(t.loc, "Script error: unterminated string");
            t.text = s_.substr(b, pos_ - b);
            Advance(), Advance(), Advance();
            return;
        }
        Advance();
        size_t b = pos_;
        while (pos_ < s_.size() && s_[pos_] != '"') Advance();
        if (pos_ >= s_.size()) Fail(t.loc, "Script error: unterminated string");
        t.text = s_.substr(b, pos_ - b);
        Advance();
    }

    // Takes digits and at most one dot, so `1.2.3` is 1.2 followed by .3. A dot right behind the
    // digits belongs to the number: `5.Trim` is the Float 5 and the name Trim, not a method call.
    void LexNumber(Token& t)
    {
        size_t b = pos_;
        bool dot = false;
        while (pos_ < s_.size() && (IsDigit(s_[pos_]) || (s_[pos_] == '.' && !dot))) {
            if (s_[pos_] == '.') dot = true;
            Advance();
        }
        std::string digits = s_.substr(b, pos_ - b);
        if (dot) {
            if (digits.front() == '.') digits.insert(digits.begin(), '0');
            if (digits.back() == '.') digits.push_back('0');
            t.kind = Token::Kind::Float;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), t.f);
            if (r.ec != std::errc()) Fail(t.loc, "Script error: invalid number");
        } else {
            t.kind = Token::Kind::Int;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), t.i);
            // The sign is an operator of its own, so the largest constant is 2147483647, and
            // 2147483648 is refused even behind a minus.
            if (r.ec != std::errc() || t.i > std::numeric_limits<int32_t>::max())
                Fail(t.loc, "Script error: integer constant out of range");
        }
    }

    void LexHex(Token& t)
    {
        Advance();
        uint64_t v = 0;
        int n = 0;
        while (pos_ < s_.size() && HexValue(s_[pos_]) >= 0) {
            v = v * 16 + uint64_t(HexValue(s_[pos_]));
            ++n;
            Advance();
        }
        if (n == 0) Fail(t.loc, "Script error: expected a hexadecimal number after '$'");
        // Counts digits, not value: `$000000001` is refused too. The check also covers a v that
        // wrapped past 64 bits in a longer number.
        if (n > 8) Fail(t.loc, "Script error: integer constant out of range");
        t.kind = Token::Kind::Int;
        t.i = int32_t(uint32_t(v));  // $FFFFFFFF is -1, as a 32-bit colour value
    }

    void LexOp(Token& t)
    {
        // Tried before the single characters, so that `<=` is one token and not `<` followed by
        // `=`.
        static const char* const two[] = {"++", "||", "&&", "==", "!=", "<>", "<=", ">="};
        for (const char* op : two) {
            if (At(op)) {
                t.kind = Token::Kind::Op;
                t.text = op;
                Advance(), Advance();
                return;
            }
        }
        const char c = s_[pos_];
        static const std::string one = "+-*/%!<>=?:.(),";
        if (one.find(c) == std::string::npos) {
            std::string shown = (unsigned char)c < 32 ? "\\x" + std::to_string(int((unsigned char)c)) : std::string(1, c);
            Fail(t.loc, "Script error: unexpected character '" + shown + "'");
        }
        t.kind = Token::Kind::Op;
        t.text = std::string(1, c);
        Advance();
    }

    const std::string& s_;
    const std::string& name_;
    size_t pos_ = 0;
    int line_ = 1;
    int col_ = 1;
};

class Parser {
public:
    // The list must end with an End token, as Lexer::Run leaves it: the lookahead has no bounds
    // check and relies on that token to stop.
    Parser(std::vector<Token> tokens, const std::string& scriptName)
        : t_(std::move(tokens)), name_(scriptName)
    {
    }

    Program Run()
    {
        Program prog;
        for (;;) {
            while (Peek().kind == Token::Kind::Newline) ++pos_;
            if (Peek().kind == Token::Kind::End) break;
            prog.statements.push_back(ParseStatement());
            const Token& t = Peek();
            if (t.kind == Token::Kind::Newline) {
                ++pos_;
            } else if (t.kind != Token::Kind::End) {
                Fail(t, "Script error: expected the end of the line");
            }
        }
        return prog;
    }

private:
    // Limits the open ParseTernary and ParseUnary calls plus the chain levels. Each pair of
    // parentheses costs two, one in each method: a name in 199 pairs reaches 2 × 200 = 400 and
    // parses, one pair more fails.
    static constexpr int kMaxDepth = 400;

    struct DepthGuard {
        Parser& p;
        explicit DepthGuard(Parser& parser, const Token& at) : p(parser)
        {
            if (++p.depth_ > kMaxDepth) p.Fail(at, "Script error: expression nested too deeply");
        }
        ~DepthGuard() { --p.depth_; }
    };

    [[noreturn]] void Fail(const Token& at, const std::string& msg) const { Fail(at.loc, msg); }
    [[noreturn]] void Fail(Loc at, const std::string& msg) const
    {
        throw Error(msg + LocationSuffix(name_, at));
    }

    // A left-grouped chain nests its tree one level per operator: that counts as depth.
    struct ChainDepth {
        Parser& p;
        int grown = 0;
        explicit ChainDepth(Parser& parser) : p(parser) {}
        ~ChainDepth() { p.depth_ -= grown; }
        void Grow(Loc at)
        {
            // Counted before the check can throw, so the destructor gives back exactly the levels
            // taken.
            ++grown;
            if (++p.depth_ > kMaxDepth) p.Fail(at, "Script error: expression nested too deeply");
        }
    };

    // Inside parentheses a line break does not end anything.
    const Token& Peek()
    {
        // Moves pos_ itself, so a ++pos_ after a Peek steps over the token just seen.
        if (parens_ > 0)
            while (t_[pos_].kind == Token::Kind::Newline) ++pos_;
        return t_[pos_];
    }
    // Looks `ahead` tokens past the current one, or gives End if that comes first. Outside
    // parentheses a Newline counts as a token, so a name and `=` on separate lines make no
    // assignment.
    const Token& PeekAt(size_t ahead)
    {
        Peek();
        size_t p = pos_;
        for (size_t i = 0; i < ahead; ++i) {
            if (t_[p].kind == Token::Kind::End) return t_[p];
            ++p;
            if (parens_ > 0)
                while (t_[p].kind == Token::Kind::Newline) ++p;
        }
        return t_[p];
    }
    const Token& Next()
    {
        const Token& t = Peek();
        // End is never passed, so a further Peek stays inside the list.
        if (t.kind != Token::Kind::End) ++pos_;
        return t;
    }
    bool IsOp(const Token& t, const char* op) const { return t.kind == Token::Kind::Op && t.text == op; }
    bool IsWord(const Token& t, const char* w) const { return t.kind == Token::Kind::Name && Lower(t.text) == w; }
    void Expect(const char* op)
    {
        const Token& t = Peek();
        if (!IsOp(t, op)) Fail(t, std::string("Script error: expected '") + op + "'");
        ++pos_;
    }

    Statement ParseStatement()
    {
        Statement st;
        st.loc = Peek().loc;
        if (IsWord(Peek(), "return")) {
            ++pos_;
            st.kind = Statement::Kind::Return;
            st.expr = ParseExpr();
            return st;
        }
        // `global` has no meaning of its own here: a script has one set of variables.
        if (IsWord(Peek(), "global") && PeekAt(1).kind == Token::Kind::Name && IsOp(PeekAt(2), "=")) ++pos_;
        // `==` is a token of its own, so `a == b` isn't taken for an assignment. `global = 1`
        // comes here too and sets a variable named global.
        if (Peek().kind == Token::Kind::Name && IsOp(PeekAt(1), "=")) {
            st.kind = Statement::Kind::Assign;
            // Read again because `global` may have been skipped since.
            st.loc = Peek().loc;
            st.name = Next().text;
            ++pos_;
            st.expr = ParseExpr();
            return st;
        }
        st.kind = Statement::Kind::Expr;
        st.expr = ParseExpr();
        return st;
    }

    PNode ParseExpr() { return ParseTernary(); }

    PNode Make(Node::Kind kind, Loc loc)
    {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->loc = loc;
        return n;
    }

    // Both branches recurse here, so the operator groups from the right: `a ? b : c ? d : e` is `a
    // ? b : (c ? d : e)`.
    PNode ParseTernary()
    {
        DepthGuard guard(*this, Peek());
        PNode cond = ParseOr();
        if (!IsOp(Peek(), "?")) return cond;
        auto n = Make(Node::Kind::Ternary, Next().loc);
        n->kids.push_back(std::move(cond));
        n->kids.push_back(ParseTernary());
        Expect(":");
        n->kids.push_back(ParseTernary());
        return n;
    }

    // Each turn makes the tree so far the left operand of a new node: `a || b || c` becomes `(a ||
    // b) || c`. ParseAnd, ParseComparison and ParseMultiplicative build their chains the same way.
    PNode ParseOr()
    {
        ChainDepth chain(*this);
        PNode a = ParseAnd();
        while (IsOp(Peek(), "||")) {
            auto n = Make(Node::Kind::Or, Next().loc);
            n->kids.push_back(std::move(a));
            n->kids.push_back(ParseAnd());
            chain.Grow(n->loc);
            a = std::move(n);
        }
        return a;
    }

    PNode ParseAnd()
    {
        ChainDepth chain(*this);
        PNode a = ParseComparison();
        while (IsOp(Peek(), "&&")) {
            auto n = Make(Node::Kind::And, Next().loc);
            n->kids.push_back(std::move(a));
            n->kids.push_back(ParseComparison());
            chain.Grow(n->loc);
            a = std::move(n);
        }
        return a;
    }

    PNode ParseComparison()
    {
        ChainDepth chain(*this);
        PNode a = ParseAdditive();
        for (;;) {
            const Token& t = Peek();
            if (!(IsOp(t, "==") || IsOp(t, "!=") || IsOp(t, "<>") || IsOp(t, "<") || IsOp(t, ">") ||
                  IsOp(t, "<=") || IsOp(t, ">=")))
                return a;
            auto n = Make(Node::Kind::Binary, t.loc);
            n->op = Next().text;
            n->kids.push_back(std::move(a));
            n->kids.push_back(ParseAdditive());
            chain.Grow(n->loc);
            a = std::move(n);
        }
    }

    // The frame server groups these from the right: a - b + c is a - (b + c). A chain is
    // kept flat, so that a long splice line costs neither stack nor nesting depth.
    PNode ParseAdditive()
    {
        PNode a = ParseMultiplicative();
        const Token& first = Peek();
        // A single operand passes through without a Chain node. Otherwise there is one kid more
        // than operators: `a - b + c` gives kids a, b, c and ops `-`, `+`.
        if (!(IsOp(first, "+") || IsOp(first, "-") || IsOp(first, "++"))) return a;
        auto n = Make(Node::Kind::Chain, first.loc);
        n->kids.push_back(std::move(a));
        for (;;) {
            const Token& t = Peek();
            if (!(IsOp(t, "+") || IsOp(t, "-") || IsOp(t, "++"))) return n;
            n->opLocs.push_back(t.loc);
            n->ops.push_back(Next().text);
            n->kids.push_back(ParseMultiplicative());
        }
    }

    // Unlike the additive level this groups from the left: `a / b * c` is `(a / b) * c`.
    PNode ParseMultiplicative()
    {
        ChainDepth chain(*this);
        PNode a = ParseUnary();
        for (;;) {
            const Token& t = Peek();
            if (!(IsOp(t, "*") || IsOp(t, "/") || IsOp(t, "%"))) return a;
            auto n = Make(Node::Kind::Binary, t.loc);
            n->op = Next().text;
            n->kids.push_back(std::move(a));
            n->kids.push_back(ParseUnary());
            chain.Grow(n->loc);
            a = std::move(n);
        }
    }

    // Binds tighter than the binary operators but looser than the dot: `-a.B` is `-(a.B)`. `- -a`
    // recurses, while `++a` fails, as the Lexer makes `++` one token.
    PNode ParseUnary()
    {
        DepthGuard guard(*this, Peek());
        const Token& t = Peek();
        if (IsOp(t, "-") || IsOp(t, "!") || IsOp(t, "+")) {
            auto n = Make(Node::Kind::Unary, t.loc);
            n->op = Next().text;
            n->kids.push_back(ParseUnary());
            return n;
        }
        return ParsePostfix();
    }

    // Each dot wraps what stands before it as the first kid of a new call: `a.B(1).C` is C with
    // the kid B, which has the kids a and 1. The parentheses may be left out.
    PNode ParsePostfix()
    {
        ChainDepth chain(*this);
        PNode a = ParseAtom();
        while (IsOp(Peek(), ".")) {
            ++pos_;
            const Token& nameTok = Peek();
            if (nameTok.kind != Token::Kind::Name) Fail(nameTok, "Script error: expected a function name after '.'");
            auto n = Make(Node::Kind::Call, nameTok.loc);
            n->name = Next().text;
            n->method = true;
            n->kids.push_back(std::move(a));
            // The object has no name; its empty entry keeps argNames in step with kids.
            n->argNames.emplace_back();
            if (IsOp(Peek(), "(")) ParseArgs(*n);
            chain.Grow(n->loc);
            a = std::move(n);
        }
        return a;
    }

    // Adds one kid and one argNames entry per argument, behind the object that a method call
    // already holds. After a comma an argument must follow, so `F(a,)` is a syntax error.
    void ParseArgs(Node& call)
    {
        Expect("(");
        ++parens_;
        if (IsOp(Peek(), ")")) {
            // Lowered before the next Peek, so that a line break behind the `)` ends the statement
            // again unless an outer pair is open.
            --parens_;
            ++pos_;
            return;
        }
        for (;;) {
            std::string argName;
            if (Peek().kind == Token::Kind::Name && IsOp(PeekAt(1), "=")) {
                argName = Next().text;
                ++pos_;
            }
            call.kids.push_back(ParseExpr());
            call.argNames.push_back(argName);
            const Token& t = Peek();
            if (IsOp(t, ",")) {
                ++pos_;
                continue;
            }
            if (!IsOp(t, ")")) Fail(t, "Script error: expected ',' or ')'");
            --parens_;
            ++pos_;
            return;
        }
    }

    PNode ParseAtom()
    {
        const Token& t = Peek();
        switch (t.kind) {
        case Token::Kind::Int: {
            auto n = Make(Node::Kind::Literal, t.loc);
            n->literal = Value(int(Next().i));
            return n;
        }
        case Token::Kind::Float: {
            auto n = Make(Node::Kind::Literal, t.loc);
            n->literal = Value(Next().f);
            return n;
        }
        case Token::Kind::String: {
            auto n = Make(Node::Kind::Literal, t.loc);
            n->literal = Value(Next().text);
            return n;
        }
        case Token::Kind::Name: {
            const std::string lower = Lower(t.text);
            if (lower == "true" || lower == "false") {
                auto n = Make(Node::Kind::Literal, t.loc);
                n->literal = Value(lower == "true");
                ++pos_;
                return n;
            }
            auto n = Make(Node::Kind::Name, t.loc);
            n->name = Next().text;
            // The `(` must stand on the same line, unless parentheses are already open.
            if (IsOp(Peek(), "(")) {
                n->kind = Node::Kind::Call;
                ParseArgs(*n);
            }
            return n;
        }
        case Token::Kind::Op:
            if (t.text == "(") {
                ++pos_;
                ++parens_;
                PNode e = ParseExpr();
                // Runs while the count is still raised, so line breaks before the `)` are skipped.
                // The parentheses leave no node of their own; the shape of the tree holds the
                // grouping.
                Expect(")");
                --parens_;
                return e;
            }
            Fail(t, "Script error: syntax error at '" + t.text + "'");
        case Token::Kind::Newline:
        case Token::Kind::End:
            break;
        }
        Fail(t, "Script error: unexpected end of the line");
    }

    // Not changed after construction, so the references that Peek and Next return stay valid while
    // pos_ moves on.
    std::vector<Token> t_;
    const std::string& name_;
    size_t pos_ = 0;
    int parens_ = 0;
    int depth_ = 0;
};

}  // namespace

// Tokenizing finishes before parsing starts, so a bad token on the last line is reported ahead of
// a syntax error on the first. The tree holds copies and doesn't refer to `text` or `scriptName`.
Program Parse(const std::string& text, const std::string& scriptName)
{
    Lexer lexer(text, scriptName);
    Parser parser(lexer.Run(), scriptName);
    return parser.Run();
}

}  // namespace avs::script

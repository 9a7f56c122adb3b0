// The preprocessor's output handed to the lexer as it is written: every
// token (kind, text, line, columns, name number) and every lexer report
// must be what lexing the written text afterwards gives. The cases are
// the places where the preprocessor's cut and the lexer's differ: pieces
// that read as one token, numbers and punctuators the lexer cuts in two,
// literals left open, stray and undecodable bytes, text the directives
// write (pragmas, __FILE__, __LINE__, guarded headers).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "cc-core/diagnostics.hpp"
#include "cc-core/lex.hpp"
#include "cc-core/pp.hpp"
#include "fs/mem_fs.hpp"

namespace {

using namespace cc_core;
using lex::TokenKind;
using lex::TokenStream;
using Piece = lex::TokenStream::Piece;

std::shared_ptr<fs::MemFs> mem_with(const std::vector<std::pair<std::string, std::string>>& files) {
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  for (const auto& [path, text] : files) {
    (void)mem->write(path, std::span<const std::uint8_t>(
                               reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  return mem;
}

std::string describe(const std::vector<lex::Token>& toks, const NameTable* names) {
  std::string out;
  for (const auto& t : toks) {
    out += fmt::format("{}:{}:{}-{} {}", static_cast<int>(t.kind), t.line, t.column,
                       t.end_column, t.text());
    if (names && t.name != kNoName) out += fmt::format(" #{}", t.name);
    out += '\n';
  }
  return out;
}

std::string reports(const std::vector<CcDiagnostic>& records) {
  std::string out;
  for (const auto& d : records)
    out += fmt::format("{}:{}:{}-{} {}\n", d.file, d.line, d.column, d.end_column, d.message);
  return out;
}

struct Case {
  const char* name;
  std::string_view source;
  std::uint8_t dialect = 0;
};

const Case kCases[] = {
    {"plain", "int x = 1;\nstatic const char *s = \"a b\";\n  long  y\t= 'c' ;\n"},
    {"keywords by dialect", "near far cdecl asm x;\n", 1},
    {"wide and prefixed literals", "L\"w\" u8\"s\" u'c' U\"u\" u8'c' L'' x\n"},
    {"names pasted by expansion", "#define F(x) x\n#define E\nF(a)b a E b F(1)2 F(L)\"s\"\n"},
    {"punctuators pasted by expansion",
     "#define P +\n#define M -\n#define D .\nP+ M> M- D. D.. D 5 <P %P\nP=P\n"},
    {"object-like names after names", "#define A a\n#define N 1\nA A N N A.N N.N\n"},
    {"numbers the lexer cuts", "1.2.3 0x1e+5 123abc 0x1.p3 1_000 1e+ 0x 08.5e-3f 1..2\n"},
    {"double colons", "asm(\"nop\" ::: \"memory\"); a::b\n"},
    {"digraphs", "<: :> <% %> %: %:%: %:% <::>\n"},
    {"stray bytes", "a$b @ ` \\ \x01 x\n"},
    {"undecodable bytes",
     "\xEE\x80\x80\xEE\x82\x80 ab\xEE\x80\x80\xEE\x82\x81" "c \xEE\x80\x80\xEE\x82\x82\n"},
    {"non-ASCII names", "caf\xC3\xA9 = \xC3\xA9t\xC3\xA9 + 1; \\u00C0x y\n"},
    {"open literals", "\"abc\nx 'y\nz \"q r\" \"\n'' '\\u0041' \"\\x\"\n"},
    {"NUL in a literal", std::string_view("\"a\0b\" c\n", 8)},
    {"file and line", "__FILE__ __LINE__ x\n#line 40 \"other.c\"\n__FILE__ __LINE__\n"},
    {"pragmas", "#pragma pack(2)\nstruct s { char c; };\n_Pragma(\"pack(4)\") int y;\n"
                "#define PP _Pragma(\"pack(1)\") z\nPP w\n#pragma once\n"},
    {"includes and guards",
     "#include \"g.h\"\n#include \"g.h\"\n#include \"open.h\"\n\nint after;\n"
     "#include \"bs.h\"\n\nint more;\n"},
    {"invocation over lines", "#define G(a, b) a + b\nG(1,\n  2\n) q\nG\n(3, 4)\n"},
    {"stringize and paste", "#define S(x) #x\n#define C(a, b) a ## b\nS(a  \"b\\n\") C(x, 1) "
                            "C(+, -) C(1, .5) C(L, 'a')\n"},
    {"empty", ""},
    {"no final line end", "int z"},
    {"directive after plain lines", "int a;\n  long b;\n#define B b\nB c\n"},
    {"macro name mid-line", "#define M 7\nint a = 1 + M * 2; M\nM(x) y\n"},
    {"line splice", "int a\\\nb = 1;\nchar *s = \"x\\\ny\";\n#define Q q\\\n r\nQ\n"},
    {"comment over lines", "int /* one\ntwo */ a; // end\n/*\n*/ b /* open"},
    {"directive without final line end", "x y\n# define Z z\nZ"},
    {"invocation over lines after plain lines",
     "int a;\n#define G(a, b) a + b\nint b = G(1\n, 2);\nint c;\n"},
    {"name whose expansion takes the next line's parentheses",
     "#define F(x) [x]\n#define N F\nint a = N\n\n(3);\nN + 1;\n"},
    {"inactive lines between plain ones",
     "int a;\n#if 0\nint b = (\n#else\nint c;\n#endif\nint d;\n  # if 1\ne\n#endif\n"},
    {"line directive after plain lines", "int a;\n#line 50 \"n.c\"\nint b; __LINE__ __FILE__\nc\n"},
    {"blanks only", " \t \n\n  \n"},
    {"names against what follows them",
     "ab\"s\" L\"w\"x u8'c' ab\\u00C0 x\xC3\xA9 _Pragma __FILE__x __LINE_ _F\n"
     "tab\tx\vy\fz\rw  int\nreturn\"r\" L'c'd q"},
    {"prefixes that name macros",
     "#define L no\n#define u8 not\nL\"w\" u8\"s\" L'c' u8'c' L u8\n"},
    {"names after an open piece",
     "#define E\n#define Q \"q\n#define P(x) x\nE x Q y z\nP(a)b P(1)x P(.)y E\"t\"\n"},
    {"punctuators against what stands before them",
     "a+b a+=b a++ ++a x->y 1-2 1e-2 0x1p-3 a.b 1.5 .5 a...b (int)x; f(a,b)[c]{d} !x ~y\n"
     "c?a:b a=-1 a=+b *p&q|r^s a&&b||c a<<=1 a>>=2 a<b>c x-->y a!=b a==b a%=b a^=b a|=b\n"},
    {"names right after punctuators",
     "(int x) -x +L\"s\" [u8\"t\"] ;L'c' =U\"w\" ,u'v' {return}(sizeof)!asm x\n"},
    {"names right after each punctuator",
     "z(a)b[c]d{e}f;g,h?i:j~k!l*m/n%o^p&q|r=s<t>u+v-w.x#y%:z<:a:>b<%c%>d...e##f\n"
     "#define P(x) x\nP(.)a P(-)b P(%:)c P(\"s\")d P('c')e P(u8)g P(++)h P(<<=)i\n"},
    {"pieces right after punctuators that carry on only into '='",
     "#define B !\n#define S *\n#define D /\n#define X ^\n#define O (\n#define C ,\n"
     "B= S= D= X= O= C= B1 S.5 D'c' X\"s\" O1 C.5 B== S*= D/ X^^ O() C,1\n"},
    {"punctuators and names at the end of the text", "int a = b+c;\nf(x)+"},
    {"name at the end of the text", "x = (y)+z"},
    {"trigraphs", "??=define T 1\nint a??(T??) = ??< T ??>;\nx ??! y ??' z ??- w ?? q\n"},
    {"non-ASCII names beside punctuators", "x\xC3\xA9+y (\xC3\xA9)-\xC3\xA9\xC3\xA9;caf\xC3\xA9\n"},
    {"splices in names and punctuators", "in\\\nt a = b +\\\n= c; x-\\\n>y; d\\\n"},
    {"comments between tokens", "a/*\n*/+b; c/* x */=d; e//\n+f /* g\nh */ (i)\n/**/j"},
    {"keywords of another dialect", "fastcall regargs chip saveds pascal asm __asm int x;\n", 2},
    {"keywords of no dialect", "asm __asm near int typeof x;\n", 7},
    {"plain tokens before expansions",
     "#define P +\n#define M -\n#define D .5\n#define N 1\n#define I int\n"
     "a+P b-M c-- M x.D 1 N y N+N I;I\nreturn-M\n"},
    {"numbers against what follows them",
     "1\\u00C0 2\xC3\xA9 3e\\u0041 0x1p-\xC3\xA9 4\\x 1.e+5+1 0x1P+3-2 1e-2-3 5-5 6+e 7.. 8L\"s\"\n"
     "9'c' 0x1f.x 0b101 1i+2j 3e-\n4e\n+5 x = 12"},
    {"decimal numbers beside other tokens",
     "#define N 3\n#define E\na=1;b=10UL+x.5 (7)N 8lu 9LLU 0x10 08 1lul \"s\"5 ...6 L7 E 12 N4\n"
     "f(1,2)[3]-4 5u+6 x1 1x 7.e 8e+9 .0 0 00 1E 2l\n"},
    {"blanks before directives", "a;\n  #define K k\n\t K ;\n \n   # \nb\n  #  undef K\nK\n"},
};

const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"/g.h", "#ifndef G_H\n#define G_H\nint g;\n#endif\n  \n"},
    {"/open.h", "char *o = \"unclosed"},
    {"/bs.h", "char *b = \"back\\"},
};

TEST(PpTokenStream, SameTokensAndReportsAsLexingTheText) {
  for (const Case& c : kCases) {
    const std::string source(c.source);
    pp::PpRequest req;
    req.host.fs = mem_with(kFiles);
    req.source = source;
    req.file_name = "/main.c";
    req.dialect = c.dialect;

    DiagnosticSink text_sink;
    const pp::PpResult text = pp::preprocess(req, false, text_sink);
    NameTable text_names;
    lex::LexCursor cursor{text.text, 0, 1, 1, c.dialect};
    DiagnosticSink lex_sink;
    const auto lexed = lex::lex_source(cursor, "/main.c", lex_sink, text_names);

    DiagnosticSink stream_sink;
    NameTable names;
    pp::PpResult streamed = pp::preprocess_to_tokens(req, stream_sink, &names, true);

    EXPECT_EQ(streamed.text, text.text) << c.name;
    EXPECT_EQ(reports(stream_sink.records), reports(text_sink.records)) << c.name;
    EXPECT_EQ(describe(streamed.tokens, &names), describe(lexed, &text_names)) << c.name;
    EXPECT_EQ(reports(streamed.lexer_reports.records), reports(lex_sink.records)) << c.name;
    EXPECT_EQ(streamed.lexer_reports.error_count, lex_sink.error_count) << c.name;
    EXPECT_EQ(names.size(), text_names.size()) << c.name;
    EXPECT_EQ(streamed.line_map.lines.size(), text.line_map.lines.size()) << c.name;

    // Without the text the tokens are the same.
    DiagnosticSink bare_sink;
    pp::PpResult bare = pp::preprocess_to_tokens(req, bare_sink, nullptr, false);
    EXPECT_TRUE(bare.text.empty()) << c.name;
    EXPECT_EQ(describe(bare.tokens, nullptr), describe(lexed, nullptr)) << c.name;

    // The reports follow the preprocessor's, as when the text is lexed after.
    DiagnosticSink joined;
    joined.records = stream_sink.records;
    joined.error_count = stream_sink.error_count;
    pp::take_lexer_reports(joined, streamed);
    EXPECT_EQ(joined.records.size(), stream_sink.records.size() + lex_sink.records.size());
    EXPECT_EQ(joined.error_count, stream_sink.error_count + lex_sink.error_count);
  }
}

// Each token's kind, text, source line and columns, and the file its line
// came from. The end of file stands on the line after the last line end
// written, which a directive's line does not write.
std::string describe_sourced(const pp::PpResult& r) {
  std::string out;
  for (const auto& t : r.tokens) {
    pp::LineOrigin o;
    if (t.kind != TokenKind::Eof && t.line >= 1 && t.line <= r.line_map.lines.size())
      o = r.line_map.lines[t.line - 1];
    out += fmt::format("{}:{}:{}:{}-{} {}\n", static_cast<int>(t.kind), o.file, o.line, t.column,
                       t.end_column, t.text());
  }
  return out;
}

// A file's lines go to the stream without the directive loop up to a
// directive or a macro name; a file that may hold a universal character
// name (here "\u" in a skipped group) goes through the loop whole from its
// first directive. Both must write the same tokens from the same source
// lines and report the same.
TEST(PpTokenStream, PlainLinesWriteWhatTheDirectiveLoopWrites) {
  for (const Case& c : kCases) {
    pp::PpRequest req;
    req.host.fs = mem_with(kFiles);
    req.file_name = "/main.c";
    req.dialect = c.dialect;
    const std::string plain = "\n\n\n" + std::string(c.source);
    const std::string looped = "#if 0\n\\u\n#endif\n" + std::string(c.source);

    req.source = plain;
    DiagnosticSink plain_sink;
    pp::PpResult a = pp::preprocess_to_tokens(req, plain_sink, nullptr, false);
    req.source = looped;
    DiagnosticSink looped_sink;
    pp::PpResult b = pp::preprocess_to_tokens(req, looped_sink, nullptr, false);

    EXPECT_EQ(describe_sourced(a), describe_sourced(b)) << c.name;
    EXPECT_EQ(reports(plain_sink.records), reports(looped_sink.records)) << c.name;
    std::string a_lexed, b_lexed;
    for (const auto& d : a.lexer_reports.records) a_lexed += fmt::format("{}\n", d.message);
    for (const auto& d : b.lexer_reports.records) b_lexed += fmt::format("{}\n", d.message);
    EXPECT_EQ(a_lexed, b_lexed) << c.name;
  }
}

// Pieces fed straight to the stream, against the lexer on the text they
// spell with the blanks and line ends between them.
struct Feed {
  // A piece, a name word, a punctuator, text, a blank, a line end.
  enum Kind { P, W, U, T, Sp, Nl } kind;
  const char* text = "";
  Piece piece = Piece::Punct;
};

TEST(PpTokenStream, PiecesReadAsTheirText) {
  struct StreamCase {
    const char* name;
    std::vector<Feed> feed;
  };
  using F = Feed;
  const StreamCase kStreamCases[] = {
      {"names side by side", {{F::P, "a", Piece::Name}, {F::P, "b", Piece::Name}, {F::Sp}, {F::P, "c", Piece::Name}}},
      {"prefix and literal", {{F::P, "L", Piece::Name}, {F::P, "\"x\"", Piece::Literal}, {F::P, ";"}}},
      {"u8 and a char", {{F::P, "u8", Piece::Name}, {F::P, "'c'", Piece::Literal}}},
      {"plus plus", {{F::P, "+"}, {F::P, "+"}, {F::P, "="}, {F::Sp}, {F::P, "+"}}},
      {"shift assign", {{F::P, "<<"}, {F::P, "="}, {F::P, "%:"}, {F::P, "%:"}}},
      {"dot digit", {{F::P, "."}, {F::P, "5", Piece::Number}, {F::P, "1", Piece::Number}, {F::P, "."}}},
      {"exponent sign", {{F::P, "1e", Piece::Number}, {F::P, "+"}, {F::P, "5", Piece::Number}}},
      {"literal open over a blank",
       {{F::P, "\"ab", Piece::Literal}, {F::Sp}, {F::P, "c\"", Piece::Literal}, {F::Sp}, {F::P, "d", Piece::Name}, {F::Nl}, {F::P, "e", Piece::Name}}},
      {"backslash before a line end",
       {{F::P, "\"ab\\", Piece::Literal}, {F::Nl}, {F::P, "cd\"", Piece::Literal}, {F::P, "x", Piece::Name}}},
      {"text between pieces",
       {{F::P, "x", Piece::Name}, {F::T, "= 1;\n\ty"}, {F::P, "z", Piece::Name}, {F::T, " \n "}, {F::P, "w", Piece::Name}}},
      {"blank text", {{F::T, "  \n\t"}, {F::P, "q", Piece::Name}}},
      {"words after pieces",
       {{F::W, "a"}, {F::W, "b"}, {F::U, "("}, {F::W, "int"}, {F::P, "1", Piece::Number},
        {F::W, "x"}, {F::P, "L", Piece::Name}, {F::W, "y"}, {F::Sp}, {F::W, "u8"},
        {F::P, "\"s\"", Piece::Literal}, {F::W, "z"}, {F::U, ")"}, {F::Nl}, {F::W, "return"}}},
      {"punctuators after pieces",
       {{F::W, "a"}, {F::U, "+"}, {F::U, "+"}, {F::U, "="}, {F::U, "-"}, {F::U, ">"},
        {F::P, "1e", Piece::Number}, {F::U, "-"}, {F::P, "5", Piece::Number}, {F::U, "."},
        {F::U, "&"}, {F::U, "&"}, {F::U, "|"}, {F::U, "|="}, {F::U, ">>"}, {F::U, "="},
        {F::U, ";"}, {F::U, ","}, {F::U, "("}, {F::U, ")"}, {F::U, "["}, {F::U, "]"},
        {F::U, "{"}, {F::U, "}"}, {F::U, "?"}, {F::U, "~"}, {F::U, "!"}, {F::U, "="},
        {F::U, "*"}, {F::U, "/"}, {F::U, "^"}, {F::U, "<"}, {F::U, "%"}, {F::U, ":"}}},
      {"decimal numbers against the token before them",
       {{F::W, "x"}, {F::P, "1", Piece::Number}, {F::Sp}, {F::U, "."}, {F::P, "5", Piece::Number},
        {F::Sp}, {F::U, "..."}, {F::P, "5", Piece::Number}, {F::U, "("}, {F::P, "10UL", Piece::Number},
        {F::P, "2", Piece::Number}, {F::P, "3", Piece::Number}, {F::P, "4", Piece::Number},
        {F::P, "lu", Piece::Name}, {F::U, "+"}, {F::P, "9", Piece::Number}, {F::U, "-"},
        {F::P, "08", Piece::Number}, {F::Sp}, {F::P, "1lul", Piece::Number}, {F::U, ","},
        {F::P, "\"s\"", Piece::Literal}, {F::P, "7", Piece::Number}, {F::P, "L", Piece::Name},
        {F::P, "5", Piece::Number}, {F::Nl}, {F::P, "6", Piece::Number}, {F::P, "0x1f", Piece::Number},
        {F::U, ";"}, {F::P, "1uLL", Piece::Number}, {F::P, "\"ab", Piece::Literal}, {F::P, "8", Piece::Number},
        {F::Sp}, {F::P, "1e", Piece::Number}, {F::P, "2", Piece::Number}, {F::Sp},
        {F::P, "1.5", Piece::Number}, {F::Sp}, {F::P, "3i", Piece::Number}, {F::Sp},
        {F::P, "0b1", Piece::Number}}},
      {"punctuators after an open literal",
       {{F::P, "\"ab", Piece::Literal}, {F::U, ";"}, {F::Sp}, {F::U, "("}, {F::Nl}, {F::U, ")"}}},
  };
  for (const auto& c : kStreamCases) {
    TokenStream stream(0, "t.c", nullptr);
    std::string text;
    for (const Feed& f : c.feed) {
      switch (f.kind) {
        case F::P:
          stream.piece(f.text, f.piece);
          text += f.text;
          break;
        case F::W:
          stream.word(f.text);
          text += f.text;
          break;
        case F::U:
          stream.punct(f.text);
          text += f.text;
          break;
        case F::T:
          stream.text(f.text);
          text += f.text;
          break;
        case F::Sp:
          stream.space();
          text += ' ';
          break;
        case F::Nl:
          stream.newline();
          text += '\n';
          break;
      }
    }
    const auto streamed = stream.finish();
    DiagnosticSink sink;
    const auto lexed = lex::lex_text(text, "t.c", sink);
    EXPECT_EQ(describe(streamed, nullptr), describe(lexed, nullptr)) << c.name;
    EXPECT_EQ(reports(stream.reports().records), reports(sink.records)) << c.name;
  }
}

TEST(PpTokenStream, TextTooLongForATokenIsRefused) {
  static const char kByte = 'x';
  lex::Token t;
  EXPECT_TRUE(t.set_text(std::string_view(&kByte, 1)));
  EXPECT_EQ(t.text_size, 1u);
  // Only the view's length is read: a text of 4 GiB does not fit the
  // 32-bit length and leaves the token empty instead of cut short.
  EXPECT_FALSE(t.set_text(std::string_view(&kByte, std::size_t{1} << 32)));
  EXPECT_EQ(t.text_size, 0u);
  EXPECT_FALSE(t.set_text(std::string_view(&kByte, (std::size_t{1} << 32) + 5)));
  EXPECT_EQ(t.text_size, 0u);
  EXPECT_TRUE(t.set_text(std::string_view(&kByte, 0xFFFFFFFFu)));
  EXPECT_EQ(t.text_size, 0xFFFFFFFFu);
}

}  // namespace

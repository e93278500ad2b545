#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// One parameter of a structured MIME field ("name=value" after the ";").
struct TMimeParam {
    std::string Name;  // lower case, without RFC 2231 section marks
    std::string Value; // quotes and backslash escapes removed
    // Written in RFC 2231's extended form ("name*=charset'language'%XX..."): the sections were
    // joined, percent-decoded and converted from their charset to UTF-8.
    bool Extended = false;
};

// A structured field value: "multipart/mixed; boundary=..." or "attachment; filename=...".
// Parameters may be quoted or bare (a bare value runs to the next ";", so names holding
// parentheses or blanks written without quotes still come out whole); RFC 2231 continuations
// ("name*0", "name*1*", ...) are joined in order and its charsets decoded.
class TMimeValue {
  public:
    TMimeValue() = default;
    explicit TMimeValue(std::string_view field);
    // The value before the parameters, trimmed and lower case ("multipart/mixed").
    const std::string& Value() const { return Value_; }
    // The first parameter of that name (lower case), or nullptr; a parameter given in RFC 2231 form
    // wins over a plain one of the same name.
    const TMimeParam* Param(std::string_view name) const;

  private:
    std::string Value_;
    std::vector<TMimeParam> Params_;
};

// The header block of a MIME entity (an article's or a body part's), given a line at a time.
// It keeps the fields that make the MIME structure (Content-Type, Content-Transfer-Encoding,
// Content-Disposition), the first of each name, unfolded. Field names are matched without
// regard to case and only at the start of a line.
class TMimeHeaders {
  public:
    TMimeHeaders() = default;
    // The lines of a whole header block.
    static TMimeHeaders Parse(std::string_view block);

    // One line of the block. False when the line cannot be part of a header block: it is not a
    // field ("Name: value"), nor a folded continuation (it starts with a blank), nor the rest
    // of a parameter list whose line ended in ";" (a fold some programs make without the blank).
    bool Line(std::string_view line);
    // Any line was taken.
    bool Empty() const { return Lines_ == 0; }

    const std::string& ContentType() const { return Type_; }
    const std::string& TransferEncoding() const { return Encoding_; }
    const std::string& Disposition() const { return Disposition_; }
    void SetContentType(std::string_view value) { Type_ = value; }

    // The fields as written, for the debug log ("Content-Type: ..." or empty).
    const std::string& TypeField() const { return TypeField_; }
    const std::string& EncodingField() const { return EncodingField_; }

  private:
    enum class TField { Type, Encoding, Disposition, Other, None };
    std::string* ValueOf(TField f);
    std::string* FieldOf(TField f);

    std::string Type_, Encoding_, Disposition_;
    std::string TypeField_, EncodingField_;
    TField Last_ = TField::None;           // the field the lines go to; None before the first
    bool LastTaken_ = false;               // the last field is the first of its name (it is kept)
    bool Seen_[3] = {false, false, false}; // a Type, Encoding, Disposition field was taken
    bool LastEndsInSemicolon_ = false;
    size_t Lines_ = 0;
};

// A "Content-...:" field line (the start of a MIME part's header block).
bool IsMimeContentField(std::string_view line);

// The values of every field of that name in a header block, in their order, each unfolded (a
// line that starts with a blank goes on with the field before it). Names are matched without
// regard to case and only at the start of a line, never inside another field's value.
std::vector<std::string> HeaderFieldValues(std::string_view block, std::string_view name);

// The transfer encoding named by a Content-Transfer-Encoding value: its first word, lower case.
std::string MimeEncodingName(std::string_view value);

// The file name a part gives (Content-Disposition "filename", else Content-Type "name"), decoded
// to UTF-8: RFC 2231 values from their charset, RFC 2047 encoded words as such, and raw 8-bit
// text from the part's charset (or windows-1252 when it names none) unless it is valid UTF-8.
// Not yet a bare file name; empty when the part gives none.
std::string MimeFileName(const TMimeValue& type, const TMimeValue& disposition);

} // namespace tarnel

// A small JSON value and its writer.
#ifndef MACHINEID_JSON_WRITER_H
#define MACHINEID_JSON_WRITER_H

#include <string>
#include <utility>
#include <vector>

namespace machineid {

class Json {
public:
    static Json null() { return Json(Null); }
    static Json boolean(bool b);
    static Json number(long long n);
    static Json real(double x);   // finite, ten significant digits
    static Json exact(double x);  // finite, the fewest digits that read back as x
    static Json string(std::string s);
    static Json array() { return Json(Array); }
    static Json object() { return Json(Object); }
    // A value written already, as JSON on one line: a list of a million
    // rows takes its text's room, not a value's for each.
    static Json written(std::string json);

    // Appends a field to an object, or an item to an array.
    Json& add(std::string key, Json value);
    Json& push(Json value);

    // Indented with one field or item a line, or all on one line.
    std::string write(bool pretty) const;

private:
    enum Kind { Null, Bool, Number, String, Array, Object, Written };
    explicit Json(Kind kind) : m_kind(kind) {}
    void writeTo(std::string& out, bool pretty, int depth) const;

    Kind m_kind;
    std::string m_text;  // the literal of a Bool or Number, the bytes of a String, the text of a Written
    std::vector<Json> m_items;
    std::vector<std::pair<std::string, Json>> m_fields;
};

// A JSON string literal of bytes: valid UTF-8 stays as it is (control
// characters and DEL escaped), and every byte that is not part of valid
// UTF-8 becomes \udc80 to \udcff (U+DC00 plus the byte), which no valid
// UTF-8 text yields, so distinct byte strings give distinct strings.
std::string jsonString(const std::string& bytes);

}  // namespace machineid

#endif

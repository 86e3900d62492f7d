// The check's report for scripts and editors: one JSON object, every line in
// it.
#include <cstdio>

#include "platform/host/check.h"

// Formats with up to nine significant digits, switching to an exponent when needed: 0.25 gives
// "0.25" and 1234567890 gives "1.23456789e+09".
static std::string number(double x)
{
    char text[32];
    snprintf(text, sizeof text, "%.9g", x);
    return text;
}

// A string with JSON's escapes; bytes from 80h, which need not be UTF-8,
// as \u00XX.
static std::string quoted(const std::string& text)
{
    std::string out = "\"";
    // Walking unsigned bytes keeps bytes from 80h at or above 0x7F, so they are escaped rather
    // than treated as negative values below 0x20.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

static const char* outcome_name(Outcome outcome)
{
    // Any outcome other than shown or never is reported as "long".
    return outcome == Outcome::shown ? "shown" : outcome == Outcome::never ? "never" : "long";
}

static std::string line_object(const Summary& summary, const CheckedLine& line)
{
    // Line numbers are kept from 0 and reported from 1.
    std::string out = "{\"line\": " + std::to_string(line.line + 1) + ", \"length\": " + std::to_string(line.length)
                    + ", \"values\": " + std::to_string(line.values()) + ", \"chance\": " + number(line.chance)
                    + ", \"fair_shares\": " + number(fair_shares(summary, line)) + ", \"outcome\": \""
                    + outcome_name(line.outcome()) + "\", \"why\": " + quoted(why_text(line.why())) + ", \"dos\": [";
    const char* separator = "";
    // Visits each remark bit from 1 up to 1 << (remark_kinds - 1) in order; a line never shown
    // always gets an empty "dos" list.
    for (int bit = 1; bit < 1 << remark_kinds; bit <<= 1)
        if (line.outcome() != Outcome::never && (line.remarks & bit)) {
            out += separator + quoted(remark_text(bit));
            separator = ", ";
        }
    return out + "]}";
}

static std::string line_reference(const CheckedFile& file, const Summary& summary, int index)
{
    // A negative index means the summary names no such line, which JSON gives as null.
    if (index < 0)
        return "null";
    const CheckedLine& line = file.lines[size_t(index)];
    return "{\"line\": " + std::to_string(line.line + 1) + ", \"chance\": " + number(line.chance)
         + ", \"fair_shares\": " + number(fair_shares(summary, line)) + "}";
}

std::string json_report(const CheckedFile& file, const Summary& summary, const std::string& fair_json)
{
    std::string out = "{\"file\": " + quoted(file.name) + ", \"bytes\": " + std::to_string(file.size)
                    + ",\n \"lines\": [\n";
    for (size_t i = 0; i < file.lines.size(); ++i)
        out += "  " + line_object(summary, file.lines[i]) + (i + 1 < file.lines.size() ? ",\n" : "\n");
    out += " ],\n \"summary\": {\"lines\": " + std::to_string(summary.lines)
         + ", \"shown\": " + std::to_string(summary.shown) + ", \"never\": " + std::to_string(summary.never)
         + ", \"long\": " + std::to_string(summary.ends_run)
         + ", \"long_chance\": " + number(summary.ends_run_chance)
         + ", \"redraw_chance\": " + number(summary.miss_chance)
         + ", \"most\": " + line_reference(file, summary, summary.most)
         + ", \"least\": " + line_reference(file, summary, summary.least)
         + ", \"ratio\": " + number(summary.ratio) + ", \"distance\": " + number(summary.distance)
         + ", \"status\": " + std::to_string(check_status(file, summary)) + "}";
    // An empty fair_json means no fair copy was made, so the "fair" key is left out entirely.
    if (!fair_json.empty())
        out += ",\n \"fair\": " + fair_json;
    return out + "\n}\n";
}

static std::string figures(const Summary& summary)
{
    return "{\"ratio\": " + number(summary.ratio) + ", \"distance\": " + number(summary.distance)
         + ", \"shown\": " + std::to_string(summary.shown) + "}";
}

std::string fair_json(const CheckedFile& copy, const Summary& before, const Summary& after)
{
    // Gives the copy's ratio, distance and lines shown before and after, side by side, for
    // comparison.
    return "{\"file\": " + quoted(copy.name) + ", \"bytes\": " + std::to_string(copy.size)
         + ", \"before\": " + figures(before) + ", \"after\": " + figures(after) + "}";
}

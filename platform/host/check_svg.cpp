// The check as a picture: each line's chance in file order, in fair shares,
// with the lines never shown and those that end the run marked below it;
// then the histogram of the shares of the lines shown.
#include <algorithm>
#include <cmath>

#include "platform/host/check.h"

// The picture's layout, in pixels: the plot is 960 - 60 - 20 = 880 wide, the chart runs from y 75
// to 295 with a strip of marks 14 high under it, the histogram starts at 75 + 220 + 14 + 80 = 389,
// and the whole is 389 + 180 + 50 = 619 high.
constexpr int width = 960;
constexpr int left = 60;
constexpr int plot_width = width - left - 20;
constexpr int chart_top = 75;
constexpr int chart_height = 220;
constexpr int marks_height = 14;
constexpr int histogram_top = chart_top + chart_height + marks_height + 80;
constexpr int histogram_height = 180;
constexpr int height = histogram_top + histogram_height + 50;

static std::string escaped(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c < 0x20 || c >= 0x7F)
            out += '?';
        else
            out += char(c);
    }
    return out;
}

// One column of the chart: the lines that share a pixel column.
struct Column {
    double top = 0;          // the largest share among them
    // Each flag is set when any line of the column has that outcome.
    bool never = false;
    bool ends_run = false;
    bool shown = false;
};

static std::vector<Column> columns_of(const CheckedFile& file, const Summary& summary, double& largest)
{
    size_t count = file.lines.size();
    size_t columns = std::min(count, size_t(plot_width));
    std::vector<Column> out(columns);
    largest = 1;
    for (size_t i = 0; i < count; ++i) {
        const CheckedLine& line = file.lines[i];
        Column& column = out[i * columns / count];
        double share = fair_shares(summary, line);
        column.top = std::max(column.top, share);
        column.never = column.never || line.outcome() == Outcome::never;
        column.ends_run = column.ends_run || line.outcome() == Outcome::ends_run;
        column.shown = column.shown || line.outcome() == Outcome::shown;
        largest = std::max(largest, share);
    }
    return out;
}

static void add_chart(std::string& out, const CheckedFile& file, const Summary& summary)
{
    double largest;
    std::vector<Column> columns = columns_of(file, summary, largest);
    // Pixels per fair share, with the largest share rounded up so that the top grid line meets the
    // chart's top: a largest share of 2.3 rounds to 3, giving 73.33 pixels a share.
    double scale = chart_height / std::ceil(largest);
    double step = double(plot_width) / double(columns.size());
    appendf(out, "<text x=\"%d\" y=\"%d\" class=\"title\">Chance of each line per run, in fair shares, in file order</text>\n",
        left, chart_top - 20);
    for (size_t c = 0; c < columns.size(); ++c) {
        double x = left + double(c) * step;
        double bar = columns[c].top * scale;
        // A column holding a chance but no line shown is drawn orange, as ending the run. Bars
        // keep a one-pixel gap only when a column is over 3 pixels wide, and are never narrower
        // than 0.5.
        if (bar > 0)
            appendf(out, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" class=\"%s\"/>\n", x,
                chart_top + chart_height - bar, std::max(step - (step > 3 ? 1 : 0), 0.5), bar,
                columns[c].shown ? "shown" : "long");
        // The mark under the axis shows ends_run over never when a column has both.
        if (columns[c].never || columns[c].ends_run)
            appendf(out, "<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" class=\"%s\"/>\n", x,
                chart_top + chart_height + 3, std::max(step - (step > 3 ? 1 : 0), 0.5), marks_height - 4,
                columns[c].ends_run ? "long" : "never");
    }
    // One grid line for each whole share from 0 to the rounded largest; the one at 1 is dashed as
    // the fair share.
    for (int share = 0; share <= int(std::ceil(largest)); ++share) {
        double y = chart_top + chart_height - share * scale;
        appendf(out, "<line x1=\"%d\" y1=\"%.2f\" x2=\"%d\" y2=\"%.2f\" class=\"%s\"/>\n", left, y, left + plot_width, y,
            share == 1 ? "fair" : "grid");
        appendf(out, "<text x=\"%d\" y=\"%.2f\" class=\"axis\" text-anchor=\"end\">%d</text>\n", left - 6, y + 4, share);
    }
    int legend_y = chart_top + chart_height + marks_height + 20;
    appendf(out, "<text x=\"%d\" y=\"%d\" class=\"axis\">line 1</text>\n", left, legend_y);
    appendf(out, "<text x=\"%d\" y=\"%d\" class=\"axis\" text-anchor=\"end\">line %zu</text>\n", left + plot_width,
        legend_y, file.lines.size());
    appendf(out, "<rect x=\"%d\" y=\"%d\" width=\"10\" height=\"10\" class=\"never\"/>"
             "<text x=\"%d\" y=\"%d\" class=\"axis\">never shown</text>\n", left + 200, legend_y - 9, left + 214, legend_y);
    appendf(out, "<rect x=\"%d\" y=\"%d\" width=\"10\" height=\"10\" class=\"long\"/>"
             "<text x=\"%d\" y=\"%d\" class=\"axis\">ends the run (over 80 characters)</text>\n", left + 330,
        legend_y - 9, left + 344, legend_y);
    appendf(out, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" class=\"fair\"/>"
             "<text x=\"%d\" y=\"%d\" class=\"axis\">a fair share</text>\n", left + 580, legend_y - 4, left + 600,
        legend_y - 4, left + 606, legend_y);
}

static void add_histogram(std::string& out, const Summary& summary)
{
    auto [bins, used] = summary.histogram;
    used = std::max(used, 4);   // the axis spans at least one fair share
    // At least 1, so that a histogram with every bin empty still divides safely; the fullest bin's
    // bar is the whole histogram_height.
    size_t fullest = std::max<size_t>(1, *std::max_element(bins.begin(), bins.end()));
    double step = double(plot_width) / used;
    appendf(out, "<text x=\"%d\" y=\"%d\" class=\"title\">Lines shown by their share, in fair shares</text>\n", left,
        histogram_top - 20);
    // Each bin draws its bar, its count above the bar, and its lower bound at its left edge.
    for (int bin = 0; bin < used; ++bin) {
        double bar = double(bins[size_t(bin)]) * histogram_height / double(fullest);
        double x = left + bin * step;
        appendf(out, "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" class=\"shown\"/>\n", x + 1,
            histogram_top + histogram_height - bar, step - 2, bar);
        appendf(out, "<text x=\"%.2f\" y=\"%.2f\" class=\"axis\" text-anchor=\"middle\">%zu</text>\n", x + step / 2,
            histogram_top + histogram_height - bar - 4, bins[size_t(bin)]);
        appendf(out, "<text x=\"%.2f\" y=\"%d\" class=\"axis\" text-anchor=\"middle\">%.2f</text>\n", x,
            histogram_top + histogram_height + 16, bin * share_bin_width);
    }
    // The right end carries the last drawn bin's upper bound, or "and up" when every bin is drawn,
    // because the last bin has no upper bound.
    if (used < share_bins)
        appendf(out, "<text x=\"%d\" y=\"%d\" class=\"axis\" text-anchor=\"middle\">%.2f</text>\n", left + plot_width,
            histogram_top + histogram_height + 16, used * share_bin_width);
    else
        appendf(out, "<text x=\"%d\" y=\"%d\" class=\"axis\" text-anchor=\"end\">and up</text>\n", left + plot_width,
            histogram_top + histogram_height + 16);
}

// The chart needs at least one line, so it is left out for an empty file; the title and histogram
// are always drawn.
std::string svg_picture(const CheckedFile& file, const Summary& summary)
{
    std::string out;
    appendf(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n", width,
        height, width, height);
    // Bars of shown lines are blue, never-shown marks red and ends-the-run marks orange; the fair
    // class dashes the line at one share.
    out += "<style>text{font-family:sans-serif;font-size:12px;fill:#222}.title{font-size:15px;font-weight:bold}"
           ".shown{fill:#3465a4}.never{fill:#cc0000}.long{fill:#f57900}.grid{stroke:#ddd}"
           ".fair{stroke:#222;stroke-dasharray:4 3}</style>\n"
           "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    appendf(out, "<text x=\"%d\" y=\"20\" class=\"title\">%s: %u of %u lines shown, most to least likely %.2f to 1</text>\n",
        left, escaped(file.name).c_str(), summary.shown, summary.lines, summary.ratio);
    if (!file.lines.empty())
        add_chart(out, file, summary);
    add_histogram(out, summary);
    return out + "</svg>\n";
}

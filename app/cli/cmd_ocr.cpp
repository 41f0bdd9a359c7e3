#include <QElapsedTimer>
#include <iostream>

#include "app/cli/commands.h"
#include "core/config/settings_table.h"
#include "core/engine/season_reroll.h"
#include "core/ocr/ocr_reader.h"
#include "core/ocr/simplified.h"
#include "core/ocr/text_search.h"

namespace kestrow::cli {

namespace {

cv::Rect parse_region(const std::string& text) {
    int v[4];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4 || v[2] <= 0 ||
        v[3] <= 0)
        throw CliError{"--region must be X,Y,W,H with a positive width and height, not '" + text + "'", 2};
    return {v[0], v[1], v[2], v[3]};
}

}  // namespace

// The boxes the run's recogniser reads on a frame, and where a keyword search
// lands: what an operator needs to see why a reroll misses a buff.
int cmd_ocr(const CliContext& ctx) {
    const std::string path = ctx.arg(0, "FRAME.png");
    const cv::Mat frame = ctx.read_frame(path);
    auto doc = ctx.document();
    const std::string backend =
        ctx.is_set("backend")
            ? ctx.option("backend")
            : settings::value<std::string>(*doc, settings::keys::OCR_BACKEND, settings::Reader::Cli);
    OcrRegion region;
    if (ctx.is_set("region")) region = parse_region(ctx.option("region"));
    // A blank keyword is in every text; the run refuses it at its start.
    std::optional<std::string> keyword;
    if (ctx.is_set("find")) {
        keyword = to_simplified(ctx.option("find"));
        if (is_blank_keyword(*keyword)) throw CliError{"--find needs a keyword that is not blank", 2};
    }

    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<OcrReader> reader;
    try {
        reader = std::make_unique<OcrReader>("zh-cn", backend);
    } catch (const std::exception& e) {
        throw CliError{e.what()};
    }
    const qint64 create_ms = timer.restart();

    // With --find, the run's own buff scan: the same boxes (in simplified characters),
    // the same region (ocr.buff_region unless --region names one) and the same passes,
    // so the point shown is where the run clicks.
    BuffScan scan;
    if (keyword) {
        if (!region) {
            try {
                region = buff_scan_region(*doc, frame.size());
            } catch (const std::exception& e) {
                throw CliError{e.what()};
            }
        }
        scan = scan_for_target(*reader, frame, *keyword, region);
    } else {
        scan.boxes = reader->scan(frame, region);
    }
    const qint64 scan_ms = timer.restart();
    const std::vector<TextBox>& boxes = scan.boxes;
    std::optional<cv::Point> found;
    if (scan.hit) found = scan.hit->point;

    if (ctx.json) {
        Json out = {{"backend", reader->backend().name()}, {"boxes", Json::array()}};
        for (const auto& b : boxes)
            out["boxes"].push_back({{"text", b.text}, {"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}});
        if (keyword) {
            out["find"] = {{"keyword", *keyword}, {"found", found.has_value()}};
            if (found) {
                out["find"]["x"] = found->x;
                out["find"]["y"] = found->y;
                out["find"]["joined"] = scan.hit->joined;
            }
        }
        out["create_ms"] = create_ms;
        out["scan_ms"] = scan_ms;
        ctx.print_json(out);
    } else {
        for (const auto& b : boxes)
            std::cout << b.text << '\t' << b.x << '\t' << b.y << '\t' << b.w << '\t' << b.h << '\n';
        if (keyword) {
            if (found) {
                std::cout << "found " << *keyword << " at " << found->x << ',' << found->y << '\n';
            } else {
                std::cout << "not found: " << *keyword << '\n';
            }
        }
    }
    return keyword && !found ? 1 : 0;
}

const Command kOcrCommand{
    .name = "ocr",
    .arguments = "FRAME.png",
    .summary = "the text boxes the run's recogniser reads (text, x, y, w, h)",
    .options = {{"backend", "NAME", "windows (the system recogniser) or paddle (default: ocr.backend)"},
                {"region", "X,Y,W,H", "read only this rectangle of the frame"},
                {"find", "KEYWORD", "also run the reroll's buff scan for KEYWORD: where the run would click"},
                shared::kJson},
    .run = cmd_ocr};

}  // namespace kestrow::cli

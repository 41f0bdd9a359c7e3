#include "core/ocr/tesseract_ocr_backend.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "core/config/paths.h"
#include "core/log/log.h"
#include "core/ocr/ocr_error.h"
#include "core/ocr/process_setup.h"
#include "core/system/system.h"

namespace kestrow {

namespace {

// Window of the local average a stroke is compared with, and by how much it must
// stand out. The window is wider than the strokes of the largest game text, so a
// glyph's own pixels do not pull the average up to its brightness.
constexpr int kLocalWindow = 41;
constexpr int kLightMargin = 40;
constexpr int kDarkMargin = 60;
constexpr int kDarkTextBackground = 150;
constexpr int kWideWindow = 121;
// Wider than the strokes of the boldest dark game text, and than the light strokes
// of light text: closing the picture with the first fills dark strokes in,
// opening it with the second wipes light strokes out, and what stays is ground.
constexpr int kDarkStrokeFill = 17;
constexpr int kLightStrokeEmpty = 25;
// Ground at least this bright is light ground: cards and paper.
constexpr int kLightGround = 180;
// No glyph of game text is larger than this, in pixels.
constexpr int kMaxGlyph = 90;
// How far apart strokes may lie and still belong to one text, across and down.
constexpr int kJoinX = 19;
constexpr int kJoinY = 5;
// The smallest text block, in pixels, and the paper kept around a block.
constexpr int kMinBlock = 14;
// Empty rows that separate two lines of one block.
constexpr int kLineGap = 3;
// How much more confident the English reading of a short block must be.
constexpr float kLatinLead = 10.0f;
constexpr int kPad = 4;
constexpr int kMargin = 12;
// Blocks no wider than this many heights are also offered to the English model.
constexpr int kLabelAspect = 4;

// Lines read with less mean confidence are texture, not text.
constexpr float kMinLineConfidence = 45.0f;
// A block whose every character the simplified model reads at least this surely is
// not read again with the traditional one.
constexpr float kSureCharacter = 90.0f;
// Tesseract's confidences do not exceed this.
constexpr float kFullConfidence = 100.0f;
// A Latin label is accepted from the English model at this confidence or above.
constexpr float kMinLatinConfidence = 75.0f;
constexpr std::size_t kMaxLatinLabel = 8;

bool is_ascii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_label_text(const std::string& s) {
    if (s.empty() || s.size() > kMaxLatinLabel) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '_';
    });
}

// The folder of Tesseract's language data: TESSDATA_PREFIX when set, else a `tessdata/`
// folder beside the program when it has the Chinese data (the portable Windows folder
// ships one), else none, and Tesseract takes its own default.
std::optional<std::filesystem::path> tessdata_folder() {
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    if (prefix && *prefix) return path_from_utf8(prefix);
    std::error_code ec;
    const std::filesystem::path beside = BASE_DIR() / "tessdata";
    if (std::filesystem::is_regular_file(beside / "chi_sim.traineddata", ec)) return beside;
    return std::nullopt;
}

// Reads one of Tesseract's files by its UTF-8 name, so that a program folder such as
// C:\Users\张三\Kestrow works where the C library's narrow names would take the ANSI
// code page instead.
bool read_tesseract_file(const char* filename, std::vector<char>* data) {
    std::ifstream in(path_from_utf8(filename), std::ios::binary);
    if (!in) return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::unique_ptr<tesseract::TessBaseAPI> open_engine(const char* languages) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const auto folder = tessdata_folder();
    const std::string folder_name = folder ? path_to_utf8(*folder) : std::string();
    const int failed = folder ? api->Init(folder_name.c_str(), 0, languages, tesseract::OEM_LSTM_ONLY,
                                          nullptr, 0, nullptr, nullptr, false, read_tesseract_file)
                              : api->Init(nullptr, languages, tesseract::OEM_LSTM_ONLY);
    if (failed != 0) return nullptr;
    // Game frames carry no resolution; a fixed one keeps Tesseract from guessing
    // (and from printing that it did).
    api->SetVariable("user_defined_dpi", "96");
    api->SetVariable("debug_file", sys::null_device());
    return api;
}

// Where Tesseract looks for its language data, for the messages.
std::string tessdata_location() {
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    if (prefix && *prefix) return std::string("TESSDATA_PREFIX=") + prefix;
    if (const auto folder = tessdata_folder()) return path_to_utf8(*folder);
    return "Tesseract 默认的 tessdata 目录";
}

// Panel outlines, button edges and separator rules stand out from their
// surroundings as much as text does; joined to the glyphs they touch, they turn a
// line into nonsense. None of them has a glyph's shape: they are much longer than
// any character is tall, or outline a large empty area.
void drop_frames_and_rules(cv::Mat& strokes) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(strokes, labels, stats, centroids, 8, CV_32S);
    std::vector<uchar> drop(static_cast<std::size_t>(n), 0);
    bool any = false;
    for (int i = 1; i < n; ++i) {
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        const bool rule = (w >= kMaxGlyph && h * 12 < w) || (h >= kMaxGlyph && w * 12 < h);
        const bool outline = (w >= kMaxGlyph * 2 || h >= kMaxGlyph * 2) && area * 8 < w * h;
        const bool huge = w >= kMaxGlyph * 4 && h >= kMaxGlyph;
        if (rule || outline || huge) {
            drop[static_cast<std::size_t>(i)] = 1;
            any = true;
        }
    }
    if (!any) return;
    for (int r = 0; r < strokes.rows; ++r) {
        const int* l = labels.ptr<int>(r);
        uchar* s = strokes.ptr<uchar>(r);
        for (int c = 0; c < strokes.cols; ++c)
            if (drop[static_cast<std::size_t>(l[c])]) s[c] = 0;
    }
}

// The brightness of the ground each pixel lies on: the median of a wide window,
// which text cannot move as long as it covers less than half of the window. An
// average is pulled down by the ink of a bold dark line, and near a card's edge
// by the dark scene around the card, so that the card's own paper stood out as
// light strokes there and the line's first and last glyphs were lost. The median
// is taken at a quarter of the resolution, which keeps it cheap and loses nothing
// at this window size; a picture narrower than the window is taken whole.
cv::Mat ground_level(const cv::Mat& gray) {
    constexpr int kShrink = 4;
    cv::Mat ground;
    if (gray.cols < kWideWindow || gray.rows < kWideWindow) {
        cv::medianBlur(gray, ground, kWideWindow);
        return ground;
    }
    cv::Mat small, median;
    cv::resize(gray, small, cv::Size(), 1.0 / kShrink, 1.0 / kShrink, cv::INTER_AREA);
    cv::medianBlur(small, median, (kWideWindow / kShrink) | 1);
    cv::resize(median, ground, gray.size(), 0, 0, cv::INTER_LINEAR);
    return ground;
}

cv::Mat square(int side) {
    return cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side));
}

}  // namespace

cv::Mat text_mask(const cv::Mat& picture) {
    cv::Mat page;
    cv::bitwise_not(text_strokes(picture), page);
    return page;
}

cv::Mat text_strokes(const cv::Mat& picture) {
    cv::Mat gray;
    if (picture.channels() == 3) {
        cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
    } else if (picture.channels() == 4) {
        cv::cvtColor(picture, gray, cv::COLOR_BGRA2GRAY);
    } else {
        gray = picture;
    }
    cv::Mat mean;
    cv::blur(gray, mean, cv::Size(kLocalWindow, kLocalWindow), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    const cv::Mat ground = ground_level(gray);
    // A stroke stands out from the ground it lies on and from the ground right
    // beside it, which a wide area of its own brightness does not: the scene around
    // a card is not dark text, and a card's paper is not light text, not even on a
    // mid-tone card where both kinds of text are looked for.
    cv::Mat filled, emptied;
    cv::morphologyEx(gray, filled, cv::MORPH_CLOSE, square(kDarkStrokeFill), cv::Point(-1, -1), 1,
                     cv::BORDER_REPLICATE);
    cv::morphologyEx(gray, emptied, cv::MORPH_OPEN, square(kLightStrokeEmpty), cv::Point(-1, -1), 1,
                     cv::BORDER_REPLICATE);
    cv::Mat out(gray.size(), CV_8UC1);
    for (int r = 0; r < gray.rows; ++r) {
        const uchar* g = gray.ptr<uchar>(r);
        const uchar* m = mean.ptr<uchar>(r);
        const uchar* w = ground.ptr<uchar>(r);
        const uchar* f = filled.ptr<uchar>(r);
        const uchar* e = emptied.ptr<uchar>(r);
        uchar* o = out.ptr<uchar>(r);
        for (int c = 0; c < gray.cols; ++c) {
            // On light ground only dark strokes count: its pixels beside dark ink
            // would otherwise stand out as light strokes and fill the line in.
            const bool light = w[c] < kLightGround && g[c] > std::max({m[c], e[c], w[c]}) + kLightMargin;
            const bool dark = w[c] >= kDarkTextBackground && g[c] + kDarkMargin < std::min(w[c], f[c]);
            o[c] = (light || dark) ? 255 : 0;
        }
    }
    drop_frames_and_rules(out);
    return out;
}

TesseractOcrBackend::TesseractOcrBackend(std::string lang) : lang_(std::move(lang)) {
    simplified_ = open_engine("chi_sim");
    traditional_ = open_engine("chi_tra");
    if (!simplified_ || !traditional_) {
        const std::string missing = !simplified_ && !traditional_ ? "chi_sim, chi_tra"
                                    : !simplified_                ? "chi_sim"
                                                                  : "chi_tra";
        throw OcrError(
            "Tesseract 中文语言数据 (" + missing + ") 无法从 " + tessdata_location() +
            " 加载，请运行 scripts/install-deps 安装 (tesseract-ocr-chi-sim, tesseract-ocr-chi-tra)");
    }
    latin_ = open_engine("eng");
    if (!latin_) log_warning("Tesseract 英文模型 (eng) 无法加载，拉丁字母标签可能读错");
    log_info("Tesseract OCR 已初始化: {}", lang_);
}

TesseractOcrBackend::~TesseractOcrBackend() {
    if (simplified_) simplified_->End();
    if (traditional_) traditional_->End();
    if (latin_) latin_->End();
}

void TesseractOcrBackend::set_lang(const std::string& lang) {
    lang_ = lang;
}

// The number of separate rows of text in a block's strokes: runs of rows holding
// strokes, apart by more than a few empty rows.
int count_lines(const cv::Mat& strokes) {
    int lines = 0, empty_run = kLineGap;
    for (int r = 0; r < strokes.rows; ++r) {
        if (cv::countNonZero(strokes.row(r)) == 0) {
            ++empty_run;
            continue;
        }
        if (empty_run >= kLineGap) ++lines;
        empty_run = 0;
    }
    return lines;
}

std::vector<cv::Rect> text_blocks(const cv::Mat& strokes) {
    // Strokes of one character and characters of one line lie closer together
    // than separate texts do; joining what lies that close gives one block per text.
    cv::Mat joined;
    cv::dilate(strokes, joined, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kJoinX, kJoinY)));
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(joined, labels, stats, centroids, 8, CV_32S);
    std::vector<cv::Rect> blocks;
    for (int i = 1; i < n; ++i) {
        const cv::Rect r(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                         stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        // Less than a small glyph's size (after the join) is grain, not text.
        if (r.height < kMinBlock + kJoinY - 1 || r.width < kMinBlock + kJoinX - 1) continue;
        blocks.push_back(r);
    }
    std::sort(blocks.begin(), blocks.end(),
              [](const cv::Rect& a, const cv::Rect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return blocks;
}

std::vector<TextBox> TesseractOcrBackend::scan(const cv::Mat& frame, const OcrRegion& region) {
    try {
        cv::Point offset;
        const cv::Mat part = cut_region(frame, region, offset);
        if (part.empty() || part.cols < 4 || part.rows < 4) return {};
        const cv::Mat strokes = text_strokes(part);
        cv::Mat page;
        cv::bitwise_not(strokes, page);
        std::vector<TextBox> boxes;
        for (const cv::Rect& block : text_blocks(strokes)) {
            const cv::Rect padded =
                cv::Rect(block.x - kPad, block.y - kPad, block.width + 2 * kPad, block.height + 2 * kPad) &
                cv::Rect(0, 0, page.cols, page.rows);
            // Tesseract reads a block better with a margin of paper around it.
            cv::Mat crop(padded.height + 2 * kMargin, padded.width + 2 * kMargin, CV_8UC1, cv::Scalar(255));
            page(padded).copyTo(crop(cv::Rect(kMargin, kMargin, padded.width, padded.height)));
            const cv::Point origin = padded.tl() + offset - cv::Point(kMargin, kMargin);
            const bool one_line = count_lines(strokes(block)) <= 1;
            std::vector<Read> lines =
                read_chinese(crop, one_line ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SINGLE_BLOCK);
            const float chinese_conf = lines.empty() ? 0.f : lines[0].conf;
            // A reading the English one could not beat by its lead needs no English one.
            if (latin_ && one_line && block.width <= block.height * kLabelAspect &&
                chinese_conf + kLatinLead < kFullConfidence) {
                // A short block may be a Latin label, which the Chinese models misread
                // with little confidence; a Chinese word read with confidence stays.
                std::vector<Read> latin = read_block(*latin_, crop, tesseract::PSM_SINGLE_LINE);
                if (latin.size() == 1 && is_label_text(latin[0].box.text) &&
                    latin[0].conf >= kMinLatinConfidence && latin[0].conf > chinese_conf + kLatinLead)
                    lines = latin;
            }
            for (auto& line : lines) {
                if (line.conf < kMinLineConfidence) continue;
                line.box.x += origin.x;
                line.box.y += origin.y;
                boxes.push_back(line.box);
            }
        }
        return boxes;
    } catch (const std::exception& e) {
        log_error("Tesseract OCR 识别失败: {}", e.what());
        return {};
    }
}

std::vector<TesseractOcrBackend::Read> TesseractOcrBackend::read_chinese(const cv::Mat& page, int mode) {
    std::vector<Read> simplified = read_block(*simplified_, page, mode);
    // The least confident character of a reading; a reading of nothing ranks below any.
    const auto least = [](const std::vector<Read>& reads) {
        if (reads.empty()) return -1.0f;
        float l = kFullConfidence;
        for (const auto& r : reads)
            l = std::min(l, r.least);
        return l;
    };
    if (least(simplified) >= kSureCharacter) return simplified;
    std::vector<Read> traditional = read_block(*traditional_, page, mode);
    return least(traditional) > least(simplified) ? traditional : simplified;
}

std::vector<TesseractOcrBackend::Read> TesseractOcrBackend::read_block(tesseract::TessBaseAPI& api,
                                                                       const cv::Mat& page, int mode) {
    run_openmp_serially_on_this_thread();
    api.SetPageSegMode(static_cast<tesseract::PageSegMode>(mode));
    api.SetImage(page.data, page.cols, page.rows, 1, static_cast<int>(page.step));
    if (api.Recognize(nullptr) != 0) throw std::runtime_error("Tesseract Recognize failed");
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    std::vector<Read> reads;
    if (!it) return reads;

    struct Line {
        std::string text;
        cv::Rect rect;
        float conf_sum = 0;
        float least = kFullConfidence;
        int symbols = 0;
    };
    std::vector<Line> raw;
    std::string prev_symbol;
    do {
        const char* utf8 = it->GetUTF8Text(tesseract::RIL_SYMBOL);
        if (!utf8) continue;
        std::string symbol(utf8);
        delete[] utf8;
        int l, t, r, b;
        if (!it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b)) continue;
        if (raw.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            raw.emplace_back();
            prev_symbol.clear();
        }
        Line& line = raw.back();
        // Chinese words need no blank between them; Latin words do.
        if (it->IsAtBeginningOf(tesseract::RIL_WORD) && !line.text.empty() && is_ascii(prev_symbol) &&
            is_ascii(symbol))
            line.text += ' ';
        line.text += symbol;
        const cv::Rect rect(l, t, r - l, b - t);
        line.rect = line.symbols == 0 ? rect : (line.rect | rect);
        const float conf = it->Confidence(tesseract::RIL_SYMBOL);
        line.conf_sum += conf;
        line.least = std::min(line.least, conf);
        ++line.symbols;
        prev_symbol = symbol;
    } while (it->Next(tesseract::RIL_SYMBOL));

    for (const auto& line : raw) {
        const std::string text = trim_text(line.text);
        if (text.empty() || line.symbols == 0) continue;
        reads.push_back({{text, line.rect.x, line.rect.y, line.rect.width, line.rect.height},
                         line.conf_sum / static_cast<float>(line.symbols),
                         line.least});
    }
    return reads;
}

}  // namespace kestrow

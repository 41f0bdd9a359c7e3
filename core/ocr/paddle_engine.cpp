#include "core/ocr/paddle_engine.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <opencv2/imgproc.hpp>

#include "core/config/paths.h"
#include "core/ocr/ocr_error.h"
#include "core/ocr/paddle_postprocess.h"
#include "core/system/system.h"

// Defined by the build when it found the header (core/ocr/CMakeLists.txt), so that a
// header installed later reaches this file through its command line.
#ifdef KESTROW_HAVE_ORT
#include <onnxruntime/onnxruntime_c_api.h>
#endif

namespace kestrow {

namespace {

constexpr const char* kDetModel = "ch_PP-OCRv4_det_infer.onnx";
constexpr const char* kRecModel = "ch_PP-OCRv4_rec_infer.onnx";
constexpr const char* kKeys = "ppocr_keys_v1.txt";
// The runtime names its ABI version 1 ("libonnxruntime.so.1" on Linux).
std::string runtime_file() {
    return sys::shared_library_file_name("onnxruntime", 1);
}
constexpr int kRecHeight = 48;
constexpr float kMinPaddleLineConfidence = 0.5f;

}  // namespace

std::vector<std::string> PaddleEngine::missing_files(const std::filesystem::path& dir) {
    std::vector<std::string> missing;
    std::error_code ec;
    for (const std::string& f :
         {runtime_file(), std::string(kDetModel), std::string(kRecModel), std::string(kKeys)})
        if (!std::filesystem::is_regular_file(dir / f, ec)) missing.push_back(f);
    return missing;
}

bool PaddleEngine::installed(const std::filesystem::path& dir) {
    return missing_files(dir).empty();
}

#ifdef KESTROW_HAVE_ORT

struct PaddleEngine::Runtime {
    const OrtApi* api = nullptr;
    OrtEnv* env = nullptr;
    OrtSessionOptions* options = nullptr;
    OrtSession* det = nullptr;
    OrtSession* rec = nullptr;
    OrtMemoryInfo* memory = nullptr;
    std::string det_in, det_out, rec_in, rec_out;

    ~Runtime() {
        // Without the function table nothing else can have been created. The sessions go before
        // the options and the environment they were made with.
        if (api) {
            if (memory) api->ReleaseMemoryInfo(memory);
            if (rec) api->ReleaseSession(rec);
            if (det) api->ReleaseSession(det);
            if (options) api->ReleaseSessionOptions(options);
            if (env) api->ReleaseEnv(env);
        }
        // The library itself stays loaded until exit (sys::library_symbol).
    }

    // Takes ownership of `status`; null means success. The message is copied first because its
    // text belongs to the status being released.
    void check(OrtStatus* status) const {
        if (!status) return;
        const std::string message = api->GetErrorMessage(status);
        api->ReleaseStatus(status);
        throw OcrError("ONNX Runtime: " + message);
    }

    OrtSession* open(const std::filesystem::path& model) {
        OrtSession* session = nullptr;
        // c_str() yields wide characters on Windows and bytes elsewhere, which is the path type
        // the runtime expects on each.
        check(api->CreateSession(env, model.c_str(), options, &session));
        return session;
    }

    // Looks up the name of the first input or output, the one run() feeds or reads. The runtime
    // allocates the name, so it is copied and handed back to the same allocator.
    std::string io_name(OrtSession* session, bool input) {
        OrtAllocator* allocator = nullptr;
        check(api->GetAllocatorWithDefaultOptions(&allocator));
        char* name = nullptr;
        check(input ? api->SessionGetInputName(session, 0, allocator, &name)
                    : api->SessionGetOutputName(session, 0, allocator, &name));
        std::string out(name);
        check(api->AllocatorFree(allocator, name));
        return out;
    }

    // Runs a session on one float tensor; returns the output and its shape.
    cv::Mat run(OrtSession* session, const std::string& in_name, const std::string& out_name,
                std::vector<float>& input, const std::vector<int64_t>& shape,
                std::vector<int64_t>& out_shape) {
        OrtValue* in = nullptr;
        check(api->CreateTensorWithDataAsOrtValue(memory, input.data(), input.size() * sizeof(float),
                                                  shape.data(), shape.size(),
                                                  ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in));
        const char* in_names[] = {in_name.c_str()};
        const char* out_names[] = {out_name.c_str()};
        OrtValue* out = nullptr;
        OrtStatus* status = api->Run(session, nullptr, in_names, &in, 1, out_names, 1, &out);
        api->ReleaseValue(in);
        check(status);
        // Released on every way out, a failed check's exception included.
        const auto release_value = [api = api](OrtValue* value) { api->ReleaseValue(value); };
        const std::unique_ptr<OrtValue, decltype(release_value)> output(out, release_value);
        {
            const auto release_info = [api = api](OrtTensorTypeAndShapeInfo* i) {
                api->ReleaseTensorTypeAndShapeInfo(i);
            };
            OrtTensorTypeAndShapeInfo* raw_info = nullptr;
            check(api->GetTensorTypeAndShape(out, &raw_info));
            const std::unique_ptr<OrtTensorTypeAndShapeInfo, decltype(release_info)> info(raw_info,
                                                                                          release_info);
            std::size_t dims = 0;
            check(api->GetDimensionsCount(info.get(), &dims));
            out_shape.assign(dims, 0);
            check(api->GetDimensions(info.get(), out_shape.data(), dims));
        }
        float* data = nullptr;
        check(api->GetTensorMutableData(out, reinterpret_cast<void**>(&data)));
        // Copy out as rows x cols of the last two dimensions.
        const int cols = static_cast<int>(out_shape.back());
        const int rows = static_cast<int>(out_shape.size() >= 2 ? out_shape[out_shape.size() - 2] : 1);
        cv::Mat result(rows, cols, CV_32F);
        std::memcpy(result.data, data, static_cast<std::size_t>(rows) * cols * sizeof(float));
        return result;
    }
};

PaddleEngine::PaddleEngine(const std::filesystem::path& dir) : rt_(std::make_unique<Runtime>()) {
    const auto lib_path = dir / runtime_file();
    auto get_base = reinterpret_cast<const OrtApiBase* (*)()>(sys::library_symbol(lib_path, "OrtGetApiBase"));
    if (!get_base) throw OcrError("ONNX Runtime 无法加载: " + path_to_utf8(lib_path));
    // With a C++ runtime older than the one it was built for, the runtime's first call
    // (CreateEnv) never returns; refused here, the caller falls back with the reason.
    const sys::CppRuntimeFit runtime = sys::cpp_runtime_fit(lib_path);
    if (!runtime.fits)
        throw OcrError(
            "ONNX Runtime 无法使用: 它需要 Microsoft Visual C++ 运行库 " + runtime.needed +
            " 或更新版本，而已加载的 " + runtime.runtime + " 为 " +
            (runtime.version.empty() ? std::string("无版本信息（如 Wine 自带的）") : runtime.version) +
            "；请安装最新的 Microsoft Visual C++ 2015-2022 Redistributable (x64)");
    rt_->api = get_base()->GetApi(ORT_API_VERSION);
    if (!rt_->api) throw OcrError("ONNX Runtime 版本过旧: " + std::string(get_base()->GetVersionString()));
    const OrtApi* api = rt_->api;
    rt_->check(api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "kestrow", &rt_->env));
    rt_->check(api->CreateSessionOptions(&rt_->options));
    rt_->check(api->SetIntraOpNumThreads(rt_->options, 1));
    rt_->check(api->SetInterOpNumThreads(rt_->options, 1));
    rt_->check(api->SetSessionGraphOptimizationLevel(rt_->options, ORT_ENABLE_ALL));
    rt_->det = rt_->open(dir / kDetModel);
    rt_->rec = rt_->open(dir / kRecModel);
    rt_->det_in = rt_->io_name(rt_->det, true);
    rt_->det_out = rt_->io_name(rt_->det, false);
    rt_->rec_in = rt_->io_name(rt_->rec, true);
    rt_->rec_out = rt_->io_name(rt_->rec, false);
    rt_->check(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &rt_->memory));

    std::ifstream keys(dir / kKeys);
    if (!keys) throw OcrError("无法读取 " + path_to_utf8(dir / kKeys));
    for (std::string line; std::getline(keys, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        keys_.push_back(line);
    }
    keys_.push_back(" ");  // the models were trained with the blank as the last class
}

// Placed after Runtime's definition, since unique_ptr needs the complete type to delete it.
PaddleEngine::~PaddleEngine() = default;

std::vector<PaddleLine> PaddleEngine::recognise(const cv::Mat& picture) {
    std::vector<PaddleLine> lines;
    if (picture.empty()) return lines;
    // Shares the caller's pixels at first. A conversion below changes the channel count and so
    // writes to a new buffer, leaving `picture` untouched.
    cv::Mat bgr = picture;
    if (picture.channels() == 4) cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
    if (picture.channels() == 1) cv::cvtColor(picture, bgr, cv::COLOR_GRAY2BGR);

    // Detection: ImageNet normalisation on the channels as stored (BGR), NCHW.
    const cv::Size size = paddle::detector_size(bgr.size());
    cv::Mat resized;
    cv::resize(bgr, resized, size);
    resized.convertTo(resized, CV_32FC3, 1.0 / 255);
    const float mean[3] = {0.485f, 0.456f, 0.406f}, stdev[3] = {0.229f, 0.224f, 0.225f};
    std::vector<float> input(static_cast<std::size_t>(3) * size.area());
    std::vector<cv::Mat> planes;
    cv::split(resized, planes);
    for (int c = 0; c < 3; ++c) {
        // A header over one third of `input`. Its size and type already match what convertTo
        // produces, so the values land straight in the vector; a mismatch would make OpenCV
        // allocate elsewhere and leave the vector at zero.
        cv::Mat plane(size, CV_32F, input.data() + static_cast<std::size_t>(c) * size.area());
        // (v - mean) / stdev, written as a scale and a shift. For the first channel 0 becomes
        // about -2.12 and 1 becomes about 2.25.
        planes[static_cast<std::size_t>(c)].convertTo(plane, CV_32F, 1.0 / stdev[c], -mean[c] / stdev[c]);
    }
    std::vector<int64_t> out_shape;
    cv::Mat prob =
        rt_->run(rt_->det, rt_->det_in, rt_->det_out, input, {1, 3, size.height, size.width}, out_shape);
    // The map has the detector's size; passing the picture's size brings the corners back to
    // picture pixels, which the crop below and the returned lines use.
    const auto boxes = paddle::db_boxes(prob.reshape(1, size.height), bgr.size());

    // Recognition, one line at a time: height 48, values to [-1, 1].
    for (const auto& corners : boxes) {
        const cv::Mat line = paddle::crop_line(bgr, corners);
        // Also keeps the division by line.rows below from meeting 0.
        if (line.empty()) continue;
        // Keeps the line's proportions at height 48, but never narrower than 48: a 200 x 30 crop
        // becomes 320 wide, while a 20 x 30 crop would come to 32 and is stretched to 48.
        const int width = std::max(
            kRecHeight, static_cast<int>(std::ceil(kRecHeight * static_cast<double>(line.cols) / line.rows)));
        cv::Mat scaled;
        cv::resize(line, scaled, cv::Size(width, kRecHeight));
        scaled.convertTo(scaled, CV_32FC3, 2.0 / 255, -1.0);
        // Sized anew for each line because the width varies; running lines singly avoids padding
        // them to a common width.
        std::vector<float> rec_input(static_cast<std::size_t>(3) * kRecHeight * width);
        std::vector<cv::Mat> rec_planes;
        cv::split(scaled, rec_planes);
        // Planes from split() are continuous, so one copy takes each whole. At width 320 a plane
        // holds 15360 floats and the third starts at 30720.
        for (int c = 0; c < 3; ++c)
            std::memcpy(rec_input.data() + static_cast<std::size_t>(c) * kRecHeight * width,
                        rec_planes[static_cast<std::size_t>(c)].data,
                        static_cast<std::size_t>(kRecHeight) * width * sizeof(float));
        const cv::Mat scores =
            rt_->run(rt_->rec, rt_->rec_in, rt_->rec_out, rec_input, {1, 3, kRecHeight, width}, out_shape);
        auto [text, confidence] = paddle::ctc_greedy(scores, keys_);
        // Dropped lines leave no placeholder, so there may be fewer results than detected boxes.
        if (text.empty() || confidence < kMinPaddleLineConfidence) continue;
        lines.push_back({corners, text, confidence});
    }
    return lines;
}

#else  // built without the ONNX Runtime header

// An empty definition is enough for unique_ptr to compile its deletion.
struct PaddleEngine::Runtime {};

// Always throws, so no engine object exists in this build, and recognise() below is there to
// satisfy the linker.
PaddleEngine::PaddleEngine(const std::filesystem::path&) {
    throw OcrError("此版本构建时没有 ONNX Runtime 头文件，请运行 scripts/install-deps --ocr 后重新构建");
}
PaddleEngine::~PaddleEngine() = default;
std::vector<PaddleLine> PaddleEngine::recognise(const cv::Mat&) {
    return {};
}

#endif

}  // namespace kestrow

#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/gui/pages/pixel_diagnosis.h"
#include "core/templatekit/template_review.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTextEdit;

namespace kestrow {
class ConfigManager;
}

namespace kestrow::gui {

class ClickableImageView;
class FrameGrabber;
class KitTask;

// The template kit's tab: every template name with its status in the profile, a crop
// dragged on a captured (or opened) frame and saved as that name's picture, its test
// on the frame library, one-step undo, and labelling frames into the library.
class TemplatesTab : public QWidget {
    Q_OBJECT

  public:
    explicit TemplatesTab(ConfigManager& cfg, QWidget* parent = nullptr);
    ~TemplatesTab() override;

    void capture();
    void finish_work();  // waits for a capture or a check in progress; results are dropped
    void on_captured(const cv::Mat& frame, bool found, const Diagnosis& info);
    // Shows a frame that did not come from a capture (a file, a journal frame).
    void show_frame(const cv::Mat& frame, const QString& origin);
    bool open_frame_file(const QString& path);

    // Checks every name on the library again, on a thread of its own.
    void refresh_status();
    void select_name(const QString& name);
    QString selected_name() const;
    // A rectangle in frame pixels: the preview at 1:1 and the test follow.
    void set_crop_rect(const QRect& rect);
    void save_crop();
    void undo_crop();
    void save_sample();

    bool busy() const;  // a check or a test is running, or its result is not shown yet

    // The program's template folder and frame library, as the run reads them.
    std::filesystem::path templates_dir() const;

    QTableWidget* table() const { return table_; }
    QLabel* count_label() const { return count_; }
    QLabel* result_label() const { return result_; }
    QLabel* preview() const { return preview_; }
    QTextEdit* test_view() const { return tests_; }
    ClickableImageView* image_view() const { return view_; }
    QComboBox* label_box() const { return label_box_; }
    QPushButton* save_button() const { return btn_save_; }
    QPushButton* undo_button() const { return btn_undo_; }
    QPushButton* capture_button() const { return btn_capture_; }
    const std::vector<TemplateRow>& rows() const { return rows_; }

  signals:
    void documentReloaded();

  private:
    void build_table();
    void fill_table();
    void show_status_result();
    void test_crop_now();
    void show_test_result();
    void update_buttons();
    void set_result(const QString& text);

    ConfigManager& cfg_;
    FrameGrabber* grabber_ = nullptr;
    cv::Mat frame_;
    std::optional<QRect> crop_;

    // The status check's results: rows point into the library they were made on.
    std::shared_ptr<std::vector<LabelledFrame>> library_;
    std::vector<TemplateRow> rows_;
    KitTask* status_task_ = nullptr;
    std::shared_ptr<std::vector<LabelledFrame>> next_library_;
    std::shared_ptr<std::vector<TemplateRow>> next_rows_;
    bool status_again_ = false;
    bool status_pending_ = false;

    KitTask* test_task_ = nullptr;
    std::shared_ptr<std::vector<LabelledFrame>> test_library_;
    std::shared_ptr<std::optional<CropTest>> test_result_;
    bool test_again_ = false;
    bool test_pending_ = false;

    QPushButton* btn_capture_ = nullptr;
    QPushButton* btn_save_ = nullptr;
    QPushButton* btn_undo_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* result_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* rect_text_ = nullptr;
    QLabel* preview_ = nullptr;
    QTableWidget* table_ = nullptr;
    ClickableImageView* view_ = nullptr;
    QTextEdit* tests_ = nullptr;
    QComboBox* label_box_ = nullptr;
};

}  // namespace kestrow::gui

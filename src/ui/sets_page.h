// The "参数文件" page, on its own tab after the other pages: the board as
// last read to a file, a file into the window (the classes to take ticked),
// the question before write-all switched on or off, two files or a file and
// the board side by side, and a batch of boards from one file.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "sets/parameter_set.h"
#include "station/station.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace qm7rt::ui {

class SetsPage : public QWidget {
public:
    SetsPage(Station& station, QWidget* parent);

    // How a file is chosen: a file dialog; tests answer for it. save: a file
    // to write. An empty text: none chosen.
    std::function<QString(bool save, const QString& title)> choosePath;

    // The page's controls, for tests that click them.
    QPushButton* saveButton() const { return save_; }
    QPushButton* loadButton() const { return load_; }
    QCheckBox* classBox(boardmap::Class c) const;
    QLabel* warning() const { return warning_; }
    QCheckBox* confirmBox() const { return confirm_; }
    QPushButton* compareFilesButton() const { return compareFiles_; }
    QPushButton* compareBoardButton() const { return compareBoard_; }
    QTableWidget* table() const { return table_; }
    QLabel* compareSummary() const { return summary_; }
    QPushButton* batchFileButton() const { return batchFile_; }
    QSpinBox* startId() const { return start_; }
    QSpinBox* step() const { return step_; }
    QPushButton* batchButton() const { return batch_; }
    QLabel* batchState() const { return batchState_; }

    // What it says of the board as last read, the question switch and the
    // next ID, as they are now.
    void refresh();

private:
    // The page's three groups: the board and its files, comparing, batches.
    QWidget* buildFiles();
    QWidget* buildCompare();
    QWidget* buildBatch();
    void connectActions();
    sets::Classes classes() const;
    std::optional<sets::ParameterSet> readFile(const QString& path);
    void compare(const sets::ParameterSet& a, const QString& aName, const sets::ParameterSet& b, const QString& bName);
    void chooseBatchFile();
    void writeNext();

    Station& station_;
    QPushButton* save_ = nullptr;
    QPushButton* load_ = nullptr;
    QCheckBox* configuration_ = nullptr;
    QCheckBox* sensor_ = nullptr;
    QCheckBox* boardCal_ = nullptr;
    QCheckBox* identity_ = nullptr;
    QLabel* warning_ = nullptr;
    QLabel* board_ = nullptr;
    QCheckBox* confirm_ = nullptr;
    QPushButton* compareFiles_ = nullptr;
    QPushButton* compareBoard_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* batchFile_ = nullptr;
    QLabel* batchPath_ = nullptr;
    QSpinBox* start_ = nullptr;
    QSpinBox* step_ = nullptr;
    QPushButton* batch_ = nullptr;
    QLabel* batchState_ = nullptr;
    std::optional<sets::ParameterSet> batchSet_;
    int written_ = 0;
    // The last ID given when the next would pass the largest: the range is used up.
    std::optional<int32_t> usedUpAt_;
};

}  // namespace qm7rt::ui

/*
 * Gives the station a page for parameter files: saving the last full read of the board to a file,
 * loading a file into the window for chosen parameter classes, comparing two files or a file with
 * the board, and writing one file's configuration to board after board with IDs in a series. Each
 * button handler asks for a path through choosePath, where an empty path means cancelled, and runs
 * the station work inside station_.userEvent. refresh brings the labels, the warning and the
 * confirm box in line with the station's state and the batch counters; it runs after every change
 * that affects them.
 */
#include "ui/sets_page.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <limits>

#include "sets/set_file.h"
#include "sets/set_ops.h"
#include "ui/file_dialog.h"

namespace qm7rt::ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Background of a row whose two values differ when stored.
const QColor kChangedRow(0xFF, 0xE7, 0x9C);

}  // namespace

SetsPage::SetsPage(Station& station, QWidget* parent) : QWidget(parent), station_(station) {
    setObjectName(QStringLiteral("setsPage"));
    setAutoFillBackground(true);
    // Every dialog offers JSON parameter files first and any file second.
    choosePath = [this](bool save, const QString& title) {
        const QString filter = QStringLiteral("参数文件 (*.json);;所有文件 (*)");
        return save ? askSaveFile(this, title, QString(), filter) : askOpenFile(this, title, QString(), filter);
    };

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(buildFiles());
    outer->addWidget(buildCompare(), 1);
    outer->addWidget(buildBatch());
    connectActions();
    refresh();
}

QWidget* SetsPage::buildFiles() {
    auto* files = new QGroupBox(QStringLiteral("板卡参数与文件"), this);
    auto* fl = new QGridLayout(files);
    save_ = new QPushButton(QStringLiteral("保存板卡参数到文件…"), files);
    save_->setToolTip(QStringLiteral("把上次全部读取的板卡数据（00–97 和每个参数）存为参数文件。"));
    board_ = new QLabel(files);
    load_ = new QPushButton(QStringLiteral("从文件载入到窗口…"), files);
    load_->setToolTip(QStringLiteral("按全部读取的顺序填入窗口，不写板卡；与板卡不同的值标为黄色。"));
    configuration_ = new QCheckBox(QStringLiteral("配置参数"), files);
    // Configuration alone is chosen at start; the warning stays hidden until another class is
    // ticked.
    configuration_->setChecked(true);
    sensor_ = new QCheckBox(QStringLiteral("传感器校准"), files);
    boardCal_ = new QCheckBox(QStringLiteral("板卡校准（DAC码）"), files);
    identity_ = new QCheckBox(QStringLiteral("ID"), files);
    warning_ = new QLabel(QString::fromUtf8(sets::kWarnOneBoard), files);
    warning_->setWordWrap(true);
    QPalette warn = warning_->palette();
    warn.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
    warning_->setPalette(warn);
    warning_->setVisible(false);
    confirm_ = new QCheckBox(QStringLiteral("全部写入保存前显示改动并确认"), files);
    confirm_->setToolTip(QStringLiteral("生产线可在 station.ini 中设 confirm_write_all=false 关闭。写入后总是回读校验。"));
    fl->addWidget(save_, 0, 0);
    fl->addWidget(board_, 0, 1, 1, 4);
    fl->addWidget(load_, 1, 0);
    fl->addWidget(configuration_, 1, 1);
    fl->addWidget(sensor_, 1, 2);
    fl->addWidget(boardCal_, 1, 3);
    fl->addWidget(identity_, 1, 4);
    fl->addWidget(warning_, 2, 1, 1, 4);
    fl->addWidget(confirm_, 3, 0, 1, 5);
    return files;
}

QWidget* SetsPage::buildCompare() {
    auto* cmp = new QGroupBox(QStringLiteral("比较"), this);
    auto* cl = new QVBoxLayout(cmp);
    auto* buttons = new QHBoxLayout;
    compareFiles_ = new QPushButton(QStringLiteral("比较两个文件…"), cmp);
    compareBoard_ = new QPushButton(QStringLiteral("文件与板卡比较…"), cmp);
    compareBoard_->setToolTip(QStringLiteral("与板卡上次全部读取的数据比较。"));
    summary_ = new QLabel(cmp);
    buttons->addWidget(compareFiles_);
    buttons->addWidget(compareBoard_);
    buttons->addSpacing(16);
    buttons->addWidget(summary_, 1);
    cl->addLayout(buttons);
    table_ = new QTableWidget(0, 4, cmp);
    // The last two headers stay empty until a comparison names its two sides.
    table_->setHorizontalHeaderLabels({QStringLiteral("参数"), QStringLiteral("名称"), QString(), QString()});
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->verticalHeader()->setVisible(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cl->addWidget(table_, 1);
    return cmp;
}

QWidget* SetsPage::buildBatch() {
    auto* batch = new QGroupBox(QStringLiteral("批量写入（只写配置参数，ID 按序列）"), this);
    auto* bl = new QGridLayout(batch);
    batchFile_ = new QPushButton(QStringLiteral("选择参数文件…"), batch);
    batchPath_ = new QLabel(QStringLiteral("（未选择）"), batch);
    start_ = new QSpinBox(batch);
    step_ = new QSpinBox(batch);
    // The start ID may be any int; the step is at least 1, so each write moves the ID on.
    start_->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    step_->setRange(1, 1000000);
    start_->setValue(1);
    step_->setValue(1);
    batch_ = new QPushButton(QStringLiteral("读取并写入下一块板卡"), batch);
    batch_->setToolTip(QStringLiteral("全部读取工具上的板卡，载入文件的配置参数，给它下一个ID，全部写入保存并回读校验。"));
    batchState_ = new QLabel(batch);
    bl->addWidget(batchFile_, 0, 0);
    bl->addWidget(batchPath_, 0, 1, 1, 3);
    auto* series = new QHBoxLayout;
    series->addWidget(new QLabel(QStringLiteral("起始ID"), batch));
    series->addWidget(start_);
    series->addSpacing(24);
    series->addWidget(new QLabel(QStringLiteral("步长"), batch));
    series->addWidget(step_);
    series->addStretch(1);
    start_->setMinimumWidth(140);
    step_->setMinimumWidth(100);
    bl->addLayout(series, 1, 0, 1, 4);
    bl->addWidget(batch_, 2, 0);
    bl->addWidget(batchState_, 2, 1, 1, 3);
    return batch;
}

void SetsPage::connectActions() {
    // Only these three boxes decide whether the warning shows; the configuration box is read when
    // load is clicked.
    for (QCheckBox* box : {sensor_, boardCal_, identity_})
        connect(box, &QCheckBox::toggled, this, [this] { refresh(); });
    // The box writes straight into the station's setting; refresh writes the setting back into the
    // box.
    connect(confirm_, &QCheckBox::toggled, this, [this](bool on) { station_.sets.confirmWriteAll = on; });
    connect(save_, &QPushButton::clicked, this, [this] {
        const QString path = choosePath(true, QStringLiteral("保存板卡参数"));
        if (path.isEmpty()) return;
        station_.userEvent([&] { sets::saveBoard(station_.ctx, station_.sets, path.toStdString()); });
    });
    connect(load_, &QPushButton::clicked, this, [this] {
        const QString path = choosePath(false, QStringLiteral("载入参数文件"));
        if (path.isEmpty()) return;
        // The classes are read before the user event, so the load uses the boxes as they were at
        // the click.
        const sets::Classes c = classes();
        station_.userEvent([&] { sets::loadFile(station_.ctx, station_.sets, path.toStdString(), c); });
    });
    connect(compareFiles_, &QPushButton::clicked, this, [this] {
        const QString a = choosePath(false, QStringLiteral("比较：第一个文件"));
        if (a.isEmpty()) return;
        const QString b = choosePath(false, QStringLiteral("比较：第二个文件"));
        if (b.isEmpty()) return;
        // Both files are read even if the first fails, so two messages may appear; nothing is
        // compared unless both read.
        const auto sa = readFile(a), sb = readFile(b);
        if (sa && sb) compare(*sa, QFileInfo(a).fileName(), *sb, QFileInfo(b).fileName());
    });
    connect(compareBoard_, &QPushButton::clicked, this, [this] {
        const auto board = sets::boardSet(station_.ctx);
        // With no full read of the board yet, the user is told to read first and no file is asked
        // for.
        if (!board) {
            station_.userEvent([this] { station_.ctx.msgbox.show(sets::kMsgReadBoardFirst); });
            return;
        }
        const QString a = choosePath(false, QStringLiteral("与板卡比较的文件"));
        if (a.isEmpty()) return;
        if (const auto sa = readFile(a)) compare(*sa, QFileInfo(a).fileName(), *board, QStringLiteral("板卡"));
    });
    // A start ID set by hand begins a new range.
    connect(start_, &QSpinBox::valueChanged, this, [this] { usedUpAt_.reset(); });
    connect(batchFile_, &QPushButton::clicked, this, [this] { chooseBatchFile(); });
    connect(batch_, &QPushButton::clicked, this, [this] { writeNext(); });
    // The next ID shown follows the box as it is typed.
    connect(start_, &QSpinBox::valueChanged, this, [this] { refresh(); });
}

// Live entries have no box and give null.
QCheckBox* SetsPage::classBox(boardmap::Class c) const {
    switch (c) {
    case boardmap::Class::Configuration: return configuration_;
    case boardmap::Class::SensorCalibration: return sensor_;
    case boardmap::Class::BoardCalibration: return boardCal_;
    case boardmap::Class::Identity: return identity_;
    case boardmap::Class::Live: break;
    }
    return nullptr;
}

sets::Classes SetsPage::classes() const {
    return {configuration_->isChecked(), sensor_->isChecked(), boardCal_->isChecked(), identity_->isChecked()};
}

void SetsPage::refresh() {
    // Any class beyond configuration brings up the warning.
    warning_->setVisible(sensor_->isChecked() || boardCal_->isChecked() || identity_->isChecked());
    // Set only when different, so a toggle is emitted only on a real change.
    if (confirm_->isChecked() != station_.sets.confirmWriteAll) confirm_->setChecked(station_.sets.confirmWriteAll);
    const auto& last = station_.board.lastRead;
    const QString text = last ? QStringLiteral("板卡上次读取：ID %1，%2")
                                    .arg(sets::boardId(*last))
                                    .arg(q(sets::typeText(*last)))
                              : QStringLiteral("还没有读取板卡：请先全部读取。");
    // Texts are set only when they differ, which skips needless relayouts on the frequent
    // refreshes.
    if (board_->text() != text) board_->setText(text);
    // Once the IDs are used up the label shows the last ID written instead of a next one, until
    // the start box changes.
    const QString next = usedUpAt_ ? QStringLiteral("ID已用完（上一块：%1）    已写入：%2 块").arg(*usedUpAt_).arg(written_)
                                   : QStringLiteral("下一块板卡的ID：%1    已写入：%2 块").arg(start_->value()).arg(written_);
    if (batchState_->text() != next) batchState_->setText(next);
}

std::optional<sets::ParameterSet> SetsPage::readFile(const QString& path) {
    const sets::ReadResult r = sets::readSetFile(path.toStdString());
    // A failure shows the reader's message under a heading and gives no set.
    if (!r) {
        station_.userEvent([&] { station_.ctx.msgbox.show("参数文件不能读取：\n" + r.message()); });
        return std::nullopt;
    }
    return r->set;
}

void SetsPage::compare(const sets::ParameterSet& a, const QString& aName, const sets::ParameterSet& b,
                       const QString& bName) {
    table_->setHorizontalHeaderLabels({QStringLiteral("参数"), QStringLiteral("名称"), aName, bName});
    table_->setRowCount(0);
    int differ = 0;
    // One row for each entry of the board map except live values, so both sides are shown in the
    // map's order.
    for (const boardmap::Entry& e : boardmap::kMap) {
        if (e.kind == boardmap::Class::Live) continue;
        const int row = table_->rowCount();
        table_->insertRow(row);
        const QString cells[] = {q(std::string(e.label)), q(std::string(e.name)), q(sets::valueWithUnit(e, a.bytes)),
                                 q(sets::valueWithUnit(e, b.bytes))};
        // Whether a row is marked comes from sameStored, not from the shown texts.
        const bool changed = !sets::sameStored(e, a.bytes, b.bytes);
        // A true change adds 1 to the count.
        differ += changed;
        for (int col = 0; col < 4; ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            if (changed) item->setBackground(kChangedRow);
            table_->setItem(row, col, item);
        }
    }
    summary_->setText(differ ? QStringLiteral("%1 项参数不同（黄色）").arg(differ) : QStringLiteral("完全相同"));
}

void SetsPage::chooseBatchFile() {
    const QString path = choosePath(false, QStringLiteral("批量写入的参数文件"));
    if (path.isEmpty()) return;
    // A file that cannot be read clears the choice, and the label goes back to none chosen.
    batchSet_ = readFile(path);
    batchPath_->setText(batchSet_ ? path : QStringLiteral("（未选择）"));
    // The written count starts over with each file chosen.
    written_ = 0;
    refresh();
}

void SetsPage::writeNext() {
    if (!batchSet_) {
        station_.userEvent([this] { station_.ctx.msgbox.show("请先选择批量写入的参数文件。"); });
        return;
    }
    // While the IDs are used up every click only repeats the message; setting a new start ID
    // clears this.
    if (usedUpAt_) {
        const int32_t last = *usedUpAt_;
        station_.userEvent([&] { station_.ctx.msgbox.show(sets::idsUsedUpMessage(last)); });
        return;
    }
    const int id = start_->value();
    bool ok = false;
    // ok is read right after this call, so the count and ID only move on when the write reported
    // success.
    station_.userEvent([&] { ok = sets::writeBatchBoard(station_.ctx, station_.sets, *batchSet_, id); });
    if (ok) {
        ++written_;
        // Setting the next ID also refreshes through the box's signal; when no next ID exists, the
        // ID just written is kept as the point the IDs were used up at.
        if (const auto next = sets::nextBatchId(id, step_->value()))
            start_->setValue(*next);
        else
            usedUpAt_ = id;
    }
    refresh();
}

}  // namespace qm7rt::ui

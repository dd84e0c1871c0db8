/*
 * Shows the station's trace recorder as a filterable table. TraceModel holds shared pointers to
 * recorded entries, taken from the recorder's existing entries and then from its listener, and
 * drops the oldest row once the recorder's keep count is reached. TraceFilter sits between the
 * model and the view and hides rows whose command or status text differs from the one chosen.
 * TracePage builds the filter bar, the table and a detail pane, keeps the command list and row
 * count in step with the model, follows new rows while scrolled to the end, and copies or saves
 * the shown rows.
 */
#include "ui/trace_page.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "os/system.h"
#include "ui/file_dialog.h"
#include "ui/station_window.h"

namespace qm7rt::ui {

using trace::Entry;
using trace::EventKind;

namespace {

// The statuses, in the order the list offers them.
const std::pair<const char*, const char*> kStatuses[] = {
    {"ok", "正常"},           {"timeout", "超时"},         {"checksum", "校验和错"},   {"bad_reply", "应答无效"},
    {"malformed", "格式错6次"}, {"port_closed", "端口未打开"}, {"not_sent", "不能发送"}, {"write_failed", "发送失败"},
    {"unsynced", "未同步"},
};
// The command text every port event shows, so all port events filter together under one list
// entry.
const char* const kPortEvents = "端口";

// Each piece is shown as its offset in ms from the transaction's start plus its bytes in hex, with
// pieces separated by two spaces. With attempts set, a piece from a repeated attempt also shows
// its 1-based attempt number: attempt 1 at 1017 with the start at 1000 gives "[#2 +17] ...", while
// the first attempt gives only "[+17] ...".
QString pieceText(const std::vector<Piece>& pieces, uint64_t startMs, bool attempts) {
    QStringList parts;
    for (const Piece& p : pieces) {
        const QString at = attempts && p.attempt > 0 ? QStringLiteral("#%1 +%2").arg(p.attempt + 1).arg(p.atMs - startMs)
                                                     : QStringLiteral("+%1").arg(p.atMs - startMs);
        parts << QStringLiteral("[%1] %2").arg(at, QString::fromStdString(trace::hexBytes(p.bytes)));
    }
    return parts.join(QStringLiteral("  "));
}

}  // namespace

// Port events map straight to their own texts. Transactions look their status code up in
// kStatuses, and a code not listed there is shown as the code itself.
QString statusText(const Entry& e) {
    switch (e.kind) {
    case EventKind::PortOpen: return e.ok ? QStringLiteral("打开") : QStringLiteral("打开失败");
    case EventKind::PortClose: return QStringLiteral("关闭");
    case EventKind::PortError: return QStringLiteral("端口错误");
    case EventKind::Transaction: break;
    }
    const std::string code = trace::statusCode(e);
    for (const auto& [c, text] : kStatuses)
        if (code == c) return QString::fromUtf8(text);
    return QString::fromStdString(code);
}

QString commandText(const Entry& e) {
    // Transactions show their command's name from the trace library.
    if (e.kind != EventKind::Transaction) return QString::fromUtf8(kPortEvents);
    return QString::fromStdString(trace::commandName(e.tx.command));
}

// Takes in what the recorder already holds, then every new entry through a listener; the QPointer
// makes a call that comes after the model is destroyed do nothing.
TraceModel::TraceModel(trace::Recorder& recorder, QObject* parent)
    : QAbstractTableModel(parent), keep_(recorder.keep()) {
    for (const auto& e : recorder.entries()) add(e);
    QPointer<TraceModel> self(this);
    recorder.addListener([self](const std::shared_ptr<const Entry>& e) {
        if (self) self->add(e);
    });
}

void TraceModel::add(const std::shared_ptr<const Entry>& e) {
    // At the keep limit the oldest row goes before the new one comes, so the model holds at most
    // keep_ rows. The removal is announced, so the filter and view drop row 0 as well.
    if (rows_.size() >= keep_) {
        beginRemoveRows({}, 0, 0);
        rows_.pop_front();
        endRemoveRows();
    }
    const int row = static_cast<int>(rows_.size());
    beginInsertRows({}, row, row);
    rows_.push_back(e);
    endInsertRows();
    // Each command is announced once, in the order it first appears; commands_ still remembers it
    // after its rows are trimmed.
    const QString command = commandText(*e);
    if (!commands_.contains(command)) {
        commands_ << command;
        if (onNewCommand) onNewCommand(command);
    }
}

// A flat table: only the invisible root has rows.
int TraceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TraceModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TraceModel::headerData(int section, Qt::Orientation o, int role) const {
    // The titles are indexed by Column, so their order must follow the enum.
    static const char* const titles[kColumns] = {"序号", "时间", "端口",     "命令",   "状态",   "用时ms",
                                                 "应答", "板卡地址", "板卡字节", "先丢弃", "请求", "应答分片"};
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
        return QString::fromUtf8(titles[section]);
    return QAbstractTableModel::headerData(section, o, role);
}

// Reads a cell straight from the unfiltered model; the view's text and tooltips and the copied
// text all come from here.
QString TraceModel::text(int row, int column) const {
    const Entry& e = entry(row);
    const bool tx = e.kind == EventKind::Transaction;
    const Transaction& t = e.tx;
    switch (column) {
    case Seq: return QString::number(e.seq);
    case Time: return QDateTime::fromMSecsSinceEpoch(e.wallMs).toString(QStringLiteral("HH:mm:ss.zzz"));
    case Port: return StationWindow::portDisplayName(e.port);
    // Transactions show the command as sent; port events show their kind's name.
    case Command: return tx ? QString::fromStdString(t.command) : QString::fromUtf8(trace::kindName(e.kind));
    // Several requests are numbered from 1, as "#1 <hex>  #2 <hex>"; a single request is shown
    // bare.
    case Request: {
        if (!tx) return {};
        QStringList parts;
        for (size_t i = 0; i < t.requests.size(); ++i) {
            const QString bytes = QString::fromStdString(trace::hexBytes(t.requests[i]));
            parts << (t.requests.size() > 1 ? QStringLiteral("#%1 %2").arg(i + 1).arg(bytes) : bytes);
        }
        return parts.join(QStringLiteral("  "));
    }
    case Drained: return tx ? pieceText(t.drained, t.startMs, false) : QString();
    case Pieces: return tx ? pieceText(t.pieces, t.startMs, t.requests.size() > 1) : QString();
    // For port events this column carries the error text instead.
    case Answer: return tx ? QString::fromStdString(t.answer) : QString::fromStdString(e.error);
    case Duration: return tx ? QString::number(t.endMs - t.startMs) : QString();
    case Status: return statusText(e);
    // The read or write marker, then the address as two upper-case hex digits, then in decimal:
    // address 240 gives "F0 (240)" after the marker, and 10 gives "0A (10)".
    case Address:
        if (!e.board) return {};
        return QStringLiteral("%1 %2 (%3)")
            .arg(e.board->write ? QStringLiteral("写") : QStringLiteral("读"))
            .arg(QStringLiteral("%1").arg(e.board->address, 2, 16, QLatin1Char('0')).toUpper())
            .arg(e.board->address);
    case Data: {
        if (!e.board) return {};
        QStringList bytes;
        for (int b : e.board->bytes) bytes << QString::number(b);
        return bytes.join(QLatin1Char(' '));
    }
    default: return {};
    }
}

// Tooltips repeat the cell text, so long byte columns can be read whole.
QVariant TraceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return text(index.row(), index.column());
    if (role == Qt::ForegroundRole && index.column() == Status) {
        const Entry& e = entry(index.row());
        // A status cell turns red when a transaction ended without an answer, or when any entry is
        // not ok, such as a failed port open.
        const bool bad = (e.kind == EventKind::Transaction && e.tx.end != TransactionEnd::Answer) || !e.ok;
        if (bad) return QColor(Qt::red);
    }
    return {};
}

// Both setters re-run filterAcceptsRow over every row; the filter keeps the text, not a list
// index.
void TraceFilter::setCommand(const QString& c) {
    command_ = c;
    invalidateFilter();
}

void TraceFilter::setStatus(const QString& s) {
    status_ = s;
    invalidateFilter();
}

// The model is flat, so the row index given here is the model's own row. A row passes when each
// non-empty filter equals the text the row displays, so the list entries must be spelled exactly
// as statusText and commandText return them.
bool TraceFilter::filterAcceptsRow(int row, const QModelIndex&) const {
    const auto* m = static_cast<const TraceModel*>(sourceModel());
    const Entry& e = m->entry(row);
    if (!command_.isEmpty() && commandText(e) != command_) return false;
    if (!status_.isEmpty() && statusText(e) != status_) return false;
    return true;
}

// chooseFile defaults to the save dialog; since it is a public function object, it can be replaced
// before saveAs runs.
TracePage::TracePage(Station& station, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TracePage"));
    chooseFile = [this](const QString& caption, const QString& suggested, const QString& filter) {
        return askSaveFile(this, caption, suggested, filter);
    };
    // The filter takes the model as its source before makeTable hands the filter to the view.
    // connectFilters and connectTable run last because they use widgets the two makers create.
    model_ = new TraceModel(station.trace, this);
    filter_ = new TraceFilter(this);
    filter_->setSourceModel(model_);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(6, 6, 6, 6);
    page->addLayout(makeBar());
    page->addWidget(makeTable(), 1);
    connectFilters();
    connectTable();
}

// Index 0 of both lists is the all entry, which the filters treat as no filter. The status list
// offers every text statusText gives for a listed code or a port event.
QHBoxLayout* TracePage::makeBar() {
    auto* bar = new QHBoxLayout;
    const QString all = QStringLiteral("全部");
    bar->addWidget(new QLabel(QStringLiteral("命令:"), this));
    command_ = new QComboBox(this);
    command_->setObjectName(QStringLiteral("command"));
    command_->addItem(all);
    command_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    bar->addWidget(command_);
    bar->addWidget(new QLabel(QStringLiteral("状态:"), this));
    status_ = new QComboBox(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->addItem(all);
    for (const auto& s : kStatuses) status_->addItem(QString::fromUtf8(s.second));
    for (const char* s : {"打开", "打开失败", "关闭", "端口错误"}) status_->addItem(QString::fromUtf8(s));
    bar->addWidget(status_);
    auto* copyButton = new QPushButton(QStringLiteral("复制"), this);
    copyButton->setObjectName(QStringLiteral("copy"));
    auto* saveButton = new QPushButton(QStringLiteral("保存"), this);
    saveButton->setObjectName(QStringLiteral("save"));
    bar->addWidget(copyButton);
    bar->addWidget(saveButton);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("count"));
    bar->addWidget(count_);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("note"));
    // Plain text, so a path in a save message is never read as markup.
    note_->setTextFormat(Qt::PlainText);
    bar->addWidget(note_, 1);
    connect(copyButton, &QPushButton::clicked, this, [this] { copy(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { saveAs(); });
    return bar;
}

// The table takes five parts of the height and the detail pane one.
QSplitter* TracePage::makeTable() {
    auto* split = new QSplitter(Qt::Vertical, this);
    table_ = new QTableView(split);
    table_->setModel(filter_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    detail_ = new QPlainTextEdit(split);
    detail_->setObjectName(QStringLiteral("detail"));
    detail_->setReadOnly(true);
    split->setStretchFactor(0, 5);
    split->setStretchFactor(1, 1);
    return split;
}

// Shown rows over total rows, for example 12 / 500.
void TracePage::updateCount() {
    count_->setText(QStringLiteral("%1 / %2 条").arg(filter_->rowCount()).arg(model_->rowCount()));
}

// onNewCommand is set only here, after the model has already taken the recorder's earlier entries.
// Their commands are therefore added to the list by the loop below, which skips texts already
// present.
void TracePage::connectFilters() {
    updateCount();
    model_->onNewCommand = [this](const QString& c) { command_->addItem(c); };
    for (int r = 0; r < model_->rowCount(); ++r)
        if (command_->findText(commandText(model_->entry(r))) < 0) command_->addItem(commandText(model_->entry(r)));
    // Index 0, or -1 for an empty list, clears the filter.
    connect(command_, &QComboBox::currentIndexChanged, this,
            [this](int i) { filter_->setCommand(i <= 0 ? QString() : command_->itemText(i)); });
    connect(status_, &QComboBox::currentIndexChanged, this,
            [this](int i) { filter_->setStatus(i <= 0 ? QString() : status_->itemText(i)); });
    const auto count = [this] { updateCount(); };
    // Both: under a filter a new row may pass it or not, and the total grows either way.
    for (const QAbstractItemModel* m : {static_cast<const QAbstractItemModel*>(filter_),
                                        static_cast<const QAbstractItemModel*>(model_)}) {
        connect(m, &QAbstractItemModel::rowsInserted, this, count);
        connect(m, &QAbstractItemModel::rowsRemoved, this, count);
        connect(m, &QAbstractItemModel::modelReset, this, count);
    }
    connect(filter_, &QSortFilterProxyModel::layoutChanged, this, count);
}

void TracePage::connectTable() {
    // A table at its end follows new rows; one the user scrolled back stays.
    QScrollBar* rows = table_->verticalScrollBar();
    // New rows widen the range; while following, the bar jumps to its new end.
    connect(rows, &QScrollBar::rangeChanged, this, [this, rows](int, int max) {
        if (follow_) scrollTo(rows, max);
    });
    // Only the user's moves decide following: at the bottom it resumes, anywhere above it stops.
    // ourScroll_ makes the page's own setValue calls count for nothing.
    connect(rows, &QScrollBar::valueChanged, this, [this, rows](int v) {
        if (!ourScroll_) follow_ = v >= rows->maximum();
    });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { showDetail(); });
}

// The suggested name carries the current local time. An empty path means the dialog was cancelled,
// and nothing happens.
void TracePage::saveAs() {
    const QString path = chooseFile(QStringLiteral("保存通信记录"),
                                    QStringLiteral("trace-%1.jsonl")
                                        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))),
                                    QStringLiteral("JSON lines (*.jsonl);;所有文件 (*)"));
    if (path.isEmpty()) return;
    std::string why;
    // The result goes to the bar's note rather than a dialog, and a failure passes on the system's
    // reason.
    note_->setText(save(path, &why)
                       ? QStringLiteral("已保存 ") + path
                       : QStringLiteral("无法保存 %1（%2），原有文件未变。").arg(path, QString::fromStdString(why)));
}

// Proxy rows are mapped to model rows, and with nothing selected every row the filter passes is
// taken. Sorting puts the rows in model order, which is recording order since rows are only
// appended, whatever order the user selected them in.
std::vector<int> TracePage::chosenRows() const {
    std::vector<int> rows;
    const QModelIndexList picked = table_->selectionModel()->selectedRows();
    for (const QModelIndex& i : picked) rows.push_back(filter_->mapToSource(i).row());
    if (rows.empty())
        for (int r = 0; r < filter_->rowCount(); ++r) rows.push_back(filter_->mapToSource(filter_->index(r, 0)).row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Column titles come first, then one tab-separated line per chosen row with the cells as the table
// shows them; the text ends with a newline.
QString TracePage::selectedText() const {
    QStringList lines;
    QStringList head;
    for (int c = 0; c < TraceModel::kColumns; ++c) head << model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    lines << head.join(QLatin1Char('\t'));
    for (int r : chosenRows()) {
        QStringList cells;
        for (int c = 0; c < TraceModel::kColumns; ++c) cells << model_->text(r, c);
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Walks the rows the filter passes, in the order it shows them, and writes each entry's JSON line
// followed by a newline; if no row passes, the result is empty.
QByteArray TracePage::shownJsonLines() const {
    QByteArray out;
    for (int r = 0; r < filter_->rowCount(); ++r) {
        const std::string line = trace::jsonLine(model_->entry(filter_->mapToSource(filter_->index(r, 0)).row()));
        out.append(line.data(), static_cast<qsizetype>(line.size()));
        out.append('\n');
    }
    return out;
}

// Columns are fitted to the font the table has when shown. A following table jumps to its end,
// since rows may have come while it was hidden.
void TracePage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    sizeColumns();
    QScrollBar* bar = table_->verticalScrollBar();
    if (follow_) scrollTo(bar, bar->maximum());
}

// The flag is set around setValue because valueChanged is emitted inside it, before setValue
// returns.
void TracePage::scrollTo(QScrollBar* bar, int value) {
    ourScroll_ = true;
    bar->setValue(value);
    ourScroll_ = false;
}

// Runs only when the font differs from the one last sized for. Each column gets the width of its
// typical text plus 16 pixels, and every row gets the font's height plus 4.
void TracePage::sizeColumns() {
    // Widths for what a column typically holds, in the font the table has now.
    if (sizedFor_ == table_->font()) return;
    sizedFor_ = table_->font();
    const char* const typical[TraceModel::kColumns] = {
        "000000", "00:00:00.000", "ttyUSB0", "OWIWA=240N=3D=90E=165", "格式错6次", "00000",
        "255 255 255 255", "写 F0 (240)", "255 255 255 255", "[+0] 7b 4f 57 49", "7d 4f 57 49 52 41 3d 39",
        "[+17] 77 46 51 2b 29 2d 2f 31"};
    const QFontMetrics fm(table_->font());
    for (int c = 0; c < TraceModel::kColumns; ++c)
        table_->setColumnWidth(c, fm.horizontalAdvance(QString::fromUtf8(typical[c])) + 16);
    table_->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
}

void TracePage::copy() const { QApplication::clipboard()->setText(selectedText()); }

// The whole JSON text is built first and handed to os::replaceFile in one piece; on failure, why
// receives the reason.
bool TracePage::save(const QString& path, std::string* why) {
    const QByteArray lines = shownJsonLines();
    return os::replaceFile(path.toStdString(), std::string_view(lines.constData(), static_cast<size_t>(lines.size())),
                           why);
}

// Shows the complete JSON line of the first row the selection model reports, including fields the
// table does not show in full; an empty selection clears the pane.
void TracePage::showDetail() {
    const QModelIndexList picked = table_->selectionModel()->selectedRows();
    if (picked.isEmpty()) {
        detail_->clear();
        return;
    }
    const int row = filter_->mapToSource(picked.front()).row();
    detail_->setPlainText(QString::fromStdString(trace::jsonLine(model_->entry(row))));
}

}  // namespace qm7rt::ui

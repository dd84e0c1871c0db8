// The trace page: every tool transaction and port event the station
// recorded (the last 10,000), as a table that can be filtered by command and
// status, copied and saved as JSON lines.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QSortFilterProxyModel>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "station/station.h"
#include "trace/trace.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QSplitter;
class QPlainTextEdit;
class QScrollBar;
class QTableView;

namespace qm7rt::ui {

// The status a row shows: 正常, 超时 ...; for port events 打开, 关闭, 端口错误.
QString statusText(const trace::Entry& e);
// The command a row shows and is filtered by: OWIR, VER ...; 端口 for port events.
QString commandText(const trace::Entry& e);

class TraceModel : public QAbstractTableModel {
public:
    // What a row is about first; the bytes, long, last.
    enum Column { Seq, Time, Port, Command, Status, Duration, Answer, Address, Data, Drained, Request, Pieces, kColumns };

    TraceModel(trace::Recorder& recorder, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    const trace::Entry& entry(int row) const { return *rows_[static_cast<size_t>(row)]; }
    // A cell's text as the table shows it.
    QString text(int row, int column) const;

    // Told of every command name the first time it shows up.
    std::function<void(const QString&)> onNewCommand;

private:
    void add(const std::shared_ptr<const trace::Entry>& e);

    std::deque<std::shared_ptr<const trace::Entry>> rows_;
    size_t keep_;
    QStringList commands_;
};

class TraceFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // "" passes everything.
    void setCommand(const QString& c);
    void setStatus(const QString& s);

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    QString command_, status_;
};

class TracePage : public QWidget {
public:
    TracePage(Station& station, QWidget* parent);

    TraceModel* model() const { return model_; }
    TraceFilter* filter() const { return filter_; }
    QTableView* table() const { return table_; }
    QComboBox* commandList() const { return command_; }
    QComboBox* statusList() const { return status_; }

    // The rows selected (all rows shown when none is), as tab-separated text
    // with the column titles first.
    QString selectedText() const;
    // The rows shown, as the JSON lines of --trace.
    QByteArray shownJsonLines() const;

    // Column widths and row heights for the table's font now.
    void fitColumns() { sizeColumns(); }

    void copy() const;
    // Replaces the file whole or not at all; false with the system's reason.
    bool save(const QString& path, std::string* why = nullptr);
    std::function<QString(const QString&, const QString&, const QString&)> chooseFile;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QHBoxLayout* makeBar();
    QSplitter* makeTable();
    void connectFilters();
    void connectTable();
    void updateCount();
    void saveAs();
    void showDetail();
    void sizeColumns();
    void scrollTo(QScrollBar* bar, int value);
    std::vector<int> chosenRows() const;

    TraceModel* model_;
    TraceFilter* filter_;
    QTableView* table_;
    QComboBox* command_;
    QComboBox* status_;
    QLabel* count_;
    QLabel* note_;
    QPlainTextEdit* detail_;
    bool follow_ = true;
    bool ourScroll_ = false;  // the page moves the table, not the user
    QFont sizedFor_;
};

}  // namespace qm7rt::ui

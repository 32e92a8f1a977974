/*
 * Runs one board search per window and turns its signals into labels, a progress bar and a list of
 * answers. The first show event builds the request from the panel's lists and starts BoardSearch,
 * whose Progressed, BoardFound and Finished signals then drive the display. The flags stopped_ and
 * closing_ tell a cancel that leaves the window open from one that closes it, so both are set
 * before Cancel is called. Choosing a row writes its speed and address back into the panel's lists
 * and closes through done, which puts the closing off until a running search has reported its end.
 */
#include "UPoiskPribora.h"

#include "Uperemen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Each row carries its speed and address as numbers under these roles, so Found and ChooseSelected
// need not parse the row's text.
constexpr int BaudRole = Qt::UserRole;
constexpr int AddressRole = Qt::UserRole + 1;

} // namespace

// The three lists in the panel must exist and outlive the window. The port name is copied once, so
// the title line, the request and the end text all name the same port.
TFormPoiskPribora::TFormPoiskPribora(const FinderPanel& panel, QWidget* owner)
    : QDialog(owner), panel_(panel), portName_(panel.port->currentText()),
      search_(new BoardSearch(this)) {
    setObjectName(QStringLiteral("FormPoiskPribora"));
    setWindowTitle(QStringLiteral("Поиск прибора"));

    laPort =
        new QLabel(QStringLiteral("Поиск прибора на порту \"%1\": все скорости, адреса 1 … 127")
                       .arg(portName_),
                   this);
    laPort->setObjectName(QStringLiteral("laPort"));
    ProgressPoisk = new QProgressBar(this);
    ProgressPoisk->setObjectName(QStringLiteral("ProgressPoisk"));
    ProgressPoisk->setAccessibleName(QStringLiteral("Ход поиска"));
    ProgressPoisk->setRange(0, 1);
    ProgressPoisk->setValue(0);
    laSostoyanie = new QLabel(this);
    laSostoyanie->setObjectName(QStringLiteral("laSostoyanie"));
    laOstalos = new QLabel(this);
    laOstalos->setObjectName(QStringLiteral("laOstalos"));
    laNaiden = new QLabel(
        QStringLiteral("Прибор найден. Если на линии несколько приборов, поиск можно продолжить."),
        this);
    laNaiden->setObjectName(QStringLiteral("laNaiden"));
    laNaiden->setWordWrap(true);
    laNaiden->hide();
    BitBtnStop = new QPushButton(QStringLiteral("Остановить поиск"), this);
    BitBtnStop->setObjectName(QStringLiteral("BitBtnStop"));
    BitBtnStop->hide();
    ListPribory = new QListWidget(this);
    ListPribory->setObjectName(QStringLiteral("ListPribory"));
    ListPribory->setAccessibleName(QStringLiteral("Найденные приборы"));
    BitBtnVybrat = new QPushButton(QStringLiteral("Выбрать"), this);
    BitBtnVybrat->setObjectName(QStringLiteral("BitBtnVybrat"));
    BitBtnVybrat->setEnabled(false);
    BitBtnOtmena = new QPushButton(QStringLiteral("Отмена"), this);
    BitBtnOtmena->setObjectName(QStringLiteral("BitBtnOtmena"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtnStop);
    buttons->addStretch();
    buttons->addWidget(BitBtnVybrat);
    buttons->addWidget(BitBtnOtmena);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(laPort);
    layout->addWidget(ProgressPoisk);
    layout->addWidget(laSostoyanie);
    layout->addWidget(laOstalos);
    layout->addWidget(laNaiden);
    layout->addWidget(new QLabel(QStringLiteral("Найденные приборы:"), this));
    layout->addWidget(ListPribory);
    layout->addLayout(buttons);
    resize(380, 300);

    connect(search_, &BoardSearch::Progressed, this, &TFormPoiskPribora::ShowProgress);
    connect(search_, &BoardSearch::BoardFound, this, &TFormPoiskPribora::AddBoard);
    connect(search_, &BoardSearch::Finished, this, &TFormPoiskPribora::SearchFinished);
    // The row is -1 while the list is empty. AddBoard selects the first board found, which enables
    // the button through this connection even while the search still runs.
    connect(ListPribory, &QListWidget::currentRowChanged, this,
            [this](int row) { BitBtnVybrat->setEnabled(row >= 0 && !closing_); });
    connect(ListPribory, &QListWidget::itemActivated, this, [this] { ChooseSelected(); });
    connect(BitBtnVybrat, &QPushButton::clicked, this, &TFormPoiskPribora::ChooseSelected);
    connect(BitBtnOtmena, &QPushButton::clicked, this, &TFormPoiskPribora::reject);
    connect(BitBtnStop, &QPushButton::clicked, this, &TFormPoiskPribora::StopSearch);
}

// search_ is a child, so it is destroyed by the base destructor, after this class's members are
// gone. Without the disconnect a late signal could reach a slot of a half-destroyed window.
TFormPoiskPribora::~TFormPoiskPribora() {
    // Normally the search has ended before the window goes; if not, this waits for the
    // try in flight only.
    disconnect(search_, nullptr, this, nullptr);
}

QString TFormPoiskPribora::BoardText(const FinderTry& board) {
    return QStringLiteral("%1 бит/с, адрес %2").arg(board.baud).arg(board.address);
}

std::vector<FinderTry> TFormPoiskPribora::Found() const {
    std::vector<FinderTry> boards;
    for (int row = 0; row < ListPribory->count(); ++row) {
        const QListWidgetItem* item = ListPribory->item(row);
        boards.push_back({item->data(BaudRole).toInt(), item->data(AddressRole).toInt()});
    }
    return boards;
}

// A window hidden and shown again must not start a second search, hence the flag.
void TFormPoiskPribora::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!started_) {
        started_ = true;
        StartSearch();
    }
}

void TFormPoiskPribora::StartSearch() {
    std::vector<int> bauds;
    for (int i = 0; i < panel_.baud->count(); ++i) {
        bauds.push_back(panel_.baud->itemText(i).toInt());
    }
    const int panelBaud = panel_.baud->currentText().toInt();
    const int panelAddress = panel_.address->currentText().toInt();
    FinderRequest request;
    request.port = portName_;
    request.tries = FinderOrder(bauds, panelBaud, panelAddress);
    request.likelyTries = FinderLikelyTries(bauds, panelBaud, panelAddress);
    // Read once here: the request carries this pause, whatever the panel's field is changed to
    // later.
    request.sleepMs = SleepTime.load();
    // Before the first try the estimate is the last entry of the timeline, so the timeline needs
    // at least one entry.
    laOstalos->setText(FinderTimeLeftText(
        FinderSilentTimeline(request.tries, request.likelyTries, request.sleepMs).back()));
    ProgressPoisk->setRange(0, static_cast<int>(request.tries.size()));
    ProgressPoisk->setValue(0);
    laSostoyanie->setText(QStringLiteral("Опрашивается: ") +
                          BoardText(request.tries.empty() ? FinderTry{} : request.tries.front()));
    // Comes last for two reasons: the move empties the request that the lines above still read,
    // and the starting texts must not overwrite what the first signals show.
    search_->Start(std::move(request));
}

void TFormPoiskPribora::ShowProgress(int done, int total, FinderTry current) {
    ProgressPoisk->setValue(done);
    laSostoyanie->setText(QStringLiteral("Опрошено %1 из %2: ").arg(done).arg(total) +
                          BoardText(current));
    const int64_t left = search_->TimeLeftMs();
    // A negative time means there is no estimate, and the label keeps its last text. After a stop
    // the label has been cleared, and a late progress signal must not fill it again.
    if (left >= 0 && !stopped_) {
        laOstalos->setText(FinderTimeLeftText(left));
    }
}

void TFormPoiskPribora::AddBoard(FinderTry board) {
    auto* item = new QListWidgetItem(BoardText(board), ListPribory);
    item->setData(BaudRole, board.baud);
    item->setData(AddressRole, board.address);
    // Only the first board is selected automatically; later ones leave the operator's selection
    // alone.
    if (ListPribory->currentRow() < 0) {
        ListPribory->setCurrentRow(0);
    }
    // Most lines hold one board: once it is found the rest of the search is offered to be
    // skipped, and a line with several boards can still be searched to the end.
    if (search_->Running() && !closing_ && !stopped_ && BitBtnStop->isHidden()) {
        laNaiden->show();
        BitBtnStop->show();
    }
}

void TFormPoiskPribora::StopSearch() {
    if (!search_->Running() || closing_) {
        return;
    }
    // Set before Cancel, because SearchFinished reads it to choose between the "stopped" text and
    // the ordinary one. Unlike done, this leaves the window open with the boards found so far.
    stopped_ = true;
    BitBtnStop->setEnabled(false);
    laOstalos->clear();
    search_->Cancel();
}

void TFormPoiskPribora::SearchFinished(FinderEnd end) {
    QString text =
        end == FinderEnd::Cancelled && stopped_
            ? QStringLiteral("Поиск остановлен. Найдено приборов: %1").arg(ListPribory->count())
            : FinderEndText(end, portName_, ListPribory->count(), search_->OpenFailure());
    if (search_->ExtraByteReplies() > 0) {
        text += QStringLiteral(" (ответов с лишними байтами после блока: %1)")
                    .arg(search_->ExtraByteReplies());
    }
    laSostoyanie->setText(text);
    laOstalos->clear();
    laNaiden->hide();
    BitBtnStop->hide();
    if (closing_) {
        // The base class is called directly: done of this class would ask Running() again and
        // could put the closing off a second time.
        QDialog::done(closeResult_);
        return;
    }
    BitBtnOtmena->setText(QStringLiteral("Закрыть"));
}

void TFormPoiskPribora::ChooseSelected() {
    const QListWidgetItem* item = ListPribory->currentItem();
    if (item == nullptr || closing_) {
        return;
    }
    const int baud = panel_.baud->findText(QString::number(item->data(BaudRole).toInt()));
    const int address = panel_.address->findText(QString::number(item->data(AddressRole).toInt()));
    // findText gives -1 for a value the panel does not list, and that list then keeps its old
    // choice. Both lists are set before accept, so the choice holds even when the window has to
    // wait for the search to end.
    if (baud >= 0) {
        panel_.baud->setCurrentIndex(baud);
    }
    if (address >= 0) {
        panel_.address->setCurrentIndex(address);
    }
    accept();
}

// Accept, reject and the title bar's close button all end up here, so a running search cannot be
// left behind by any of them.
void TFormPoiskPribora::done(int result) {
    if (search_->Running()) {
        // The port is closed by the search as it ends; the window goes after that.
        closing_ = true;
        closeResult_ = result;
        BitBtnVybrat->setEnabled(false);
        BitBtnOtmena->setEnabled(false);
        search_->Cancel();
        return;
    }
    QDialog::done(result);
}

void OpenBoardFinder(const FinderPanel& panel, QWidget* owner) {
    // The owner may be destroyed inside the modal loop and take the window with it. The guarded
    // pointer is then null, and the delete does nothing.
    QPointer<TFormPoiskPribora> window = new TFormPoiskPribora(panel, owner);
    window->exec();
    delete window.data();
}

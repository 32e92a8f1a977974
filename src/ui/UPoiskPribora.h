#pragma once
// The board finder window: asks every speed and address on the chosen port for the
// configuration block, lists every board that answers, and sets the control panel's speed
// and address to the one chosen. The search runs off the GUI thread (BoardSearch); the
// window only shows what it hears.

#include "BoardFinder.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;

// The control panel's lists the window reads and sets.
struct FinderPanel {
    QComboBox* port = nullptr;
    QComboBox* baud = nullptr;
    QComboBox* address = nullptr;
};

class TFormPoiskPribora : public QDialog {
    Q_OBJECT
public:
    explicit TFormPoiskPribora(const FinderPanel& panel, QWidget* owner = nullptr);
    ~TFormPoiskPribora() override;

    QLabel* laPort = nullptr; // what is searched
    QProgressBar* ProgressPoisk = nullptr;
    QLabel* laSostoyanie = nullptr;      // the pair asked now, or how the search ended
    QLabel* laOstalos = nullptr;         // the time left while the search runs
    QLabel* laNaiden = nullptr;          // once a board is found: stopping is offered
    QPushButton* BitBtnStop = nullptr;   // "Остановить поиск", once a board is found
    QListWidget* ListPribory = nullptr;  // the boards found, in the order found
    QPushButton* BitBtnVybrat = nullptr; // "Выбрать"
    QPushButton* BitBtnOtmena = nullptr; // "Отмена", "Закрыть" once the search has ended

    BoardSearch& Search() { return *search_; }
    // The boards listed so far.
    std::vector<FinderTry> Found() const;

    static QString BoardText(const FinderTry& board);

    // While the search runs, closing cancels it and waits for its try in flight to end.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void StartSearch();
    void ShowProgress(int done, int total, FinderTry current);
    void AddBoard(FinderTry board);
    void SearchFinished(FinderEnd end);
    void ChooseSelected();
    void StopSearch();

    FinderPanel panel_;
    QString portName_;
    BoardSearch* search_ = nullptr;
    bool started_ = false;
    bool closing_ = false;
    bool stopped_ = false; // the operator stopped the search, the window stays
    int closeResult_ = Rejected;
};

// From the panel's popup menu: opens the finder window modally on the panel's port.
void OpenBoardFinder(const FinderPanel& panel, QWidget* owner);

// Helper of the end-to-end test of dropping, run on the test's X server:
//   ui_e2e_drag_source FILE X Y
// shows a small window at (X, Y) which, pressed with the mouse, drags FILE
// as file managers offer it (its URL, and the same as text). It prints
// "accepted" once a target under the pointer takes the file, and when the
// drag has ended "copied" or "refused", then ends.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

class DragSource : public QWidget {
public:
    explicit DragSource(QUrl url) : m_url(std::move(url)) {}

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* data = new QMimeData;
        data->setUrls({m_url});
        data->setText(m_url.toString());
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        QObject::connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
            if (action != Qt::CopyAction) return;
            std::printf("accepted\n");
            std::fflush(stdout);
        });
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("%s\n", action == Qt::CopyAction ? "copied" : "refused");
        std::fflush(stdout);
        QApplication::quit();
    }

private:
    QUrl m_url;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: ui_e2e_drag_source FILE X Y\n");
        return 2;
    }
    QApplication application(argc, argv);
    DragSource source(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    source.setWindowTitle(QStringLiteral("Ortavel drag source"));
    source.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), 120, 120);
    source.show();
    return QApplication::exec();
}

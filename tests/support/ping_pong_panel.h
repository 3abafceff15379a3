#pragma once

#include "app/main_window.h"
#include "scoped_current_dir.h"
#include "sim/panel_simulator.h"

#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

// A main window whose COM1 is the panel simulator, answered ping-pong: the panel's next frame goes out
// once the configurator has answered the last, so no more than one frame is ever on its way. Polls and
// data frames alternate (data frames only with dataEvery 1). Header only: the tests that use it link
// the window and the simulator.
struct PingPongPanel {
    explicit PingPongPanel(const ppkop::sim::PanelSimOptions& options)
        : sim(options), dataEvery(options.dataEvery > 0 ? options.dataEvery : 2) {
        ppkop::PortMap ports;
        ports.setOverride(1, sim.slavePath());
        form = std::make_unique<ppkop::TForm1>(ports);
        QObject::connect(&sim, &ppkop::sim::PanelSimulator::answerChecked, &sim,
                         [this](const ppkop::sim::AnswerCheck& check) {
                             if (onAnswer) {
                                 onAnswer(check);
                             }
                             QTimer::singleShot(5, &sim, [this] { send(); });
                         });
        QObject::connect(&sim, &ppkop::sim::PanelSimulator::frameSent, &sim, [this] { ++framesSent; });
    }

    // Unpaced frames, answers judged within half a second, keys confirmed after `keyDelayMs`.
    static ppkop::sim::PanelSimOptions options(int variant = 1, int dataEvery = 2, int keyDelayMs = 0) {
        ppkop::sim::PanelSimOptions o;
        o.variant = variant;
        o.periodMs = 0;
        o.keyDelayMs = keyDelayMs;
        o.answerTimeoutMs = 500;
        o.dataEvery = dataEvery;
        return o;
    }

    void send() {
        if (silent || !sim.lineOpen()) {
            return;
        }
        (++turn % dataEvery == 0) ? sim.sendData() : sim.sendPoll();
    }

    // "Пуск", then the first frame once the configurator has the line open.
    bool start() {
        form->Button1Click();
        if (!form->Link->portOpen() || !QTest::qWaitFor([&] { return sim.lineOpen(); })) {
            return false;
        }
        send();
        return true;
    }
    void resume() {
        silent = false;
        send();
    }

    ScopedCurrentDir dir;
    ppkop::sim::PanelSimulator sim;
    int dataEvery;
    std::unique_ptr<ppkop::TForm1> form;
    std::function<void(const ppkop::sim::AnswerCheck&)> onAnswer;
    int framesSent = 0;
    int turn = 0;
    bool silent = false;
};

// The sound module: ISoundOutput on Qt Multimedia's QSoundEffect, which plays
// WAVE data asynchronously and tells when it has finished.

#include <QSoundEffect>

#include <memory>
#include <utility>

#include "platform/qt/SoundOutput.h"

namespace quill {
namespace {

class CQtSoundOutput final : public ISoundOutput {
public:
    void Start(const QUrl& source, std::function<void()> failed) override {
        // The previous effect has finished or been stopped, and it is not
        // inside a signal of its own here.
        effect_ = std::make_unique<QSoundEffect>();
        QSoundEffect* effect = effect_.get();
        QObject::connect(
            effect, &QSoundEffect::statusChanged, effect,
            [this, effect, failed = std::move(failed)] {
                if (effect == effect_.get() && effect->status() == QSoundEffect::Error) {
                    failed();
                }
            });
        effect->setSource(source);
        effect->play();
    }

    bool IsPlaying() const override { return effect_ != nullptr && effect_->isPlaying(); }

    void Stop() override {
        if (effect_ != nullptr) {
            effect_->stop();
        }
    }

private:
    std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace
}  // namespace quill

extern "C" Q_DECL_EXPORT quill::ISoundOutput* QuillCreateSoundOutput() {
    return new quill::CQtSoundOutput();
}

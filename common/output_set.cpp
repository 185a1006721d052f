#include "output_set.h"

namespace orv {

ReplaceFile& OutputSet::add_side(const std::string& path, mode_t mode, bool durable) {
    owned_.push_back(std::make_unique<ReplaceFile>(path, mode, durable));
    side(*owned_.back());
    return *owned_.back();
}

ReplaceFile& OutputSet::add_main(const std::string& path, mode_t mode, bool durable) {
    owned_.push_back(std::make_unique<ReplaceFile>(path, mode, durable));
    main(*owned_.back());
    return *owned_.back();
}

std::vector<ReplaceFile*> OutputSet::in_order() const {
    std::vector<ReplaceFile*> all = sides_;
    if (main_) all.push_back(main_);
    return all;
}

void OutputSet::discard() {
    for (ReplaceFile* f : in_order()) f->discard();
    forget_files();
}

void OutputSet::forget_files() {
    sides_.clear();
    main_ = nullptr;
}

void OutputSet::commit() {
    const std::vector<ReplaceFile*> all = in_order();
    failed_ = nullptr;
    try {
        for (ReplaceFile* f : all) {
            failed_ = f;
            f->finish();
        }
        {
            SignalsHeld held;
            for (ReplaceFile* f : all) {
                failed_ = f;
                f->put_in_place();
            }
        }
        for (ReplaceFile* f : all) {
            failed_ = f;
            f->sync_folder();
        }
    } catch (...) {
        discard();
        throw;
    }
    forget_files();
    failed_ = nullptr;
}

}  // namespace orv

// The words the watch gives up with, written once for both systems.
#include "system/share_watch.h"

#include "file/failure.h"

namespace varno {

std::string ShareWatch::NotOnShare(const std::string& folder) {
    return "папка «" + folder +
           "» лежит не на сетевом ресурсе SMB, и о её изменениях никто "
           "не сообщает";
}

std::string ShareWatch::Refused(const std::string& folder, int code) {
    return "об изменениях в папке «" + folder + "» сервер не сообщает: " + SystemReason(code);
}

std::string ShareWatch::Ended(const std::string& folder) {
    return "наблюдение за изменениями в папке «" + folder + "» прекратилось";
}

}  // namespace varno

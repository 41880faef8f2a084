#pragma once
// Modal results with the platform's numbering, shared by the windows and the dialog service
// (both may be included in one file).
namespace qx {

enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
};
using ModalResult = TModalResult;

} // namespace qx

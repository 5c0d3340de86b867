/*
 * Keeps no state between calls, so the detach hook's call does nothing.
 */
#include "leadload.h"
namespace qvn::dialogs {
void ForgetQuestionForm() {}
}

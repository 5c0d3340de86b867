// The one picture loader of the library.
#pragma once
namespace qvn::dialogs {
void ForgetQuestionForm();
}

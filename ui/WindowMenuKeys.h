// The dialog's window menu also opens where a user of the program looks for
// a menu: a right-click on the dialog's background, Shift+F10 and the Menu
// key, wherever the focus is.
#pragma once

class CDialogEx;

void OfferWindowMenu(CDialogEx& dialog);

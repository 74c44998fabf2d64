#pragma once
// Price and tax of a holding from a price text, author marks from a reading, class marks
// by the library's rules. Settings come from the current library's cached rows.
#include <QString>

namespace bokla {

// Rate and tax in hundredths of a percent; rounding 0 down, 1 half up, 2 up; taxIncluded 1.
void cpGetPriceParam(int& rate, int& tax, int& rounding, int& taxIncluded);
// Trims the text (handed back) and sets both amounts; an empty text leaves them as they were.
// Full-width digits count as digits and a decimal point is kept ("1200.5" is 1200.5).
void cpConvPrice(QString& priceText, double& price, double& priceBeforeTax);
// The same rule with the settings given.
void cpConvPriceWith(const QString& priceText, int rate, int tax, int rounding, int taxIncluded, double& price,
                     double& priceBeforeTax);

QString cfMk_AM(const QString& reading, int kind, int dropLongVowel, int enlargeSmall, int voiced, int length);
QString cfMk_AMAlpha(const QString& reading, int kind, int romanise, int style, int length);
void cpGetAuthMarcParam(int& kind, int& length, int& voiced, int& style);
QString cfConvAuthMarc(const QString& name);
// Reload true reads the settings and keeps them; false uses the kept ones (all 0 at first).
void cpGetAuthMarcParam2(int& kind, int& length, int& voiced, int& style, bool reload);
QString cfConvAuthMarc2(const QString& name, bool reload);

void cpGetClassMarkParam(int& digits, int& pictureBook, int& kRule, bool reload);
QString cfConvClassMark(const QString& mark, bool reload);

}  // namespace bokla

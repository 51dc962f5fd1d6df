#include "manager/dialogs/windows/info_dialogs.h"

#include <wx/listctrl.h>
#include <wx/wx.h>

#include "lib/tables/card_tables.h"
#include "manager/dialogs/csp_info.h"
#include "manager/dialogs/pkcs11_info.h"
#include "manager/dialogs/windows/form.h"
#include "manager/libext/catalogue.h"
#include "manager/widgets/text.h"

namespace manager {
namespace {

constexpr int kNarrowestTable = 440;

/// Returns the width of all columns.
int FitColumns(wxListCtrl& table, const std::vector<wxString>& headers) {
    int total = 0;
    for (int column = 0; column < table.GetColumnCount(); ++column) {
        int width = table.GetTextExtent(headers[column]).x;
        for (int row = 0; row < table.GetItemCount(); ++row) {
            width = std::max(width, table.GetTextExtent(table.GetItemText(row, column)).x);
        }
        table.SetColumnWidth(column, width + table.FromDIP(2 * kMargin));
        total += table.GetColumnWidth(column);
    }
    return total;
}

/// The last column takes the room that the others leave, so that no header stands empty beside it.
void StretchLastColumn(wxListCtrl& table, int fittedWidth) {
    const int last = table.GetColumnCount() - 1;
    int others = 0;
    for (int column = 0; column < last; ++column) others += table.GetColumnWidth(column);
    table.SetColumnWidth(last, std::max(fittedWidth, table.GetClientSize().x - others));
}

}  // namespace

void InfoDialog::AddHeading(std::string_view text) {
    auto* heading = new wxStaticText(this, wxID_ANY, Translated(text));
    heading->SetFont(heading->GetFont().Bold());
    Add(heading);
}

void InfoDialog::AddTable(wxWindowID id, const Row& headers, const std::vector<Row>& rows, int lines, bool grows) {
    auto* table =
        new wxListCtrl(this, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_THEME);
    std::vector<wxString> shownHeaders;
    for (const std::string& header : headers) table->AppendColumn(shownHeaders.emplace_back(Translated(header)));
    for (const Row& row : rows) {
        const auto item = table->InsertItem(table->GetItemCount(), wxString());
        for (int column = 0; column < std::ssize(row); ++column) {
            table->SetItem(item, column, widgets::FromCardBytes(row[column]));
        }
    }

    const int width = FitColumns(*table, shownHeaders) + FromDIP(2 * kMargin);
    // Beyond this it scrolls.
    const int widest = wxGetClientDisplayRect().width * 9 / 10;
    const int lineHeight = table->GetCharHeight() + FromDIP(kGap);
    constexpr int kHeaderLines = 2;
    table->SetMinSize(
        {std::min(std::max(width, FromDIP(kNarrowestTable)), widest), (lines + kHeaderLines) * lineHeight});
    Add(table, grows);

    const int lastFitted = table->GetColumnWidth(table->GetColumnCount() - 1);
    table->Bind(wxEVT_SIZE, [table, lastFitted](wxSizeEvent& event) {
        StretchLastColumn(*table, lastFitted);
        event.Skip();
    });
}

CSPInfoDlg::CSPInfoDlg(wxWindow* parent, const CSPInfo& info) : InfoDialog(parent, "CSP Info") {
    Form form(this);
    form.AddValue("Provider Name:", info.GetProviderName());
    form.AddValue("Provider Type:", info.GetProviderType());
    form.AddValue("Provider Version:", info.GetProviderVersion());
    Add(form.Sizer());

    std::vector<Row> rows;
    for (const CSPInfo::Algorithm& algorithm : info.GetAlgorithms()) {
        rows.push_back({algorithm.name, algorithm.algorithmClass, algorithm.bits, algorithm.id});
    }
    AddHeading("Supported Algorithms");
    AddTable(id::FirstList, {"Name", "Type", "Bits", "ALG ID"}, rows, /*lines=*/8, /*grows=*/true);
    AddAcceptButton()->SetFocus();
}

Pkcs11InfoDlg::Pkcs11InfoDlg(wxWindow* parent, const Pkcs11Info& info) : InfoDialog(parent, "PKCS11 Info") {
    Form form(this);
    form.AddValue("DLL Name:", info.GetModuleName());
    Add(form.Sizer());

    std::vector<Row> properties;
    for (const auto& [name, value] : info.GetProperties()) properties.push_back({Translate(name), value});
    AddTable(id::FirstList, {"Parameter", "Value"}, properties, /*lines=*/5, /*grows=*/false);

    std::vector<Row> mechanisms;
    for (const Pkcs11Info::Mechanism& mechanism : info.GetMechanisms()) {
        mechanisms.push_back({mechanism.name, std::to_string(mechanism.minKeySize),
                              std::to_string(mechanism.maxKeySize), mechanism.flags});
    }
    AddHeading("Mechanism Info");
    AddTable(id::SecondList, {"Type", "Min Keysize", "Max Keysize", "Flags"}, mechanisms, /*lines=*/10, /*grows=*/true);
    AddAcceptButton()->SetFocus();
}

InfoOsDialog::InfoOsDialog(wxWindow* parent) : InfoDialog(parent, "Supported OS") {
    std::vector<Row> cards;
    for (const tul::CardTableRow& card : tul::KnownCards()) {
        cards.push_back({std::string(card.name), std::string(card.historicalBytes)});
    }
    AddHeading("Supported Chip Operating Systems:");
    AddTable(id::FirstList, {"OS Name", "Historical Bytes"}, cards, /*lines=*/16, /*grows=*/true);
    AddAcceptButton()->SetFocus();

    // The table would keep Enter for itself.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) { event.GetKeyCode() == WXK_RETURN ? OnAccept() : event.Skip(); });
}

}  // namespace manager

#pragma once

// The table of scalar options in settings.ini, section "Settings":
// TARNEL_INT(Name, Default), TARNEL_BOOL(Name, Default), TARNEL_STR(Name, Default expression),
// TARNEL_COLOUR(Name, Default). Fonts are expanded from TARNEL_FONTS below.

#define TARNEL_SCALAR_OPTIONS(INT, BOOL, STR, COLOUR)                                                \
    /* Window layout */                                                                              \
    INT(MainFormLeft, -1) INT(MainFormTop, -1) INT(MainFormWidth, -1) INT(MainFormHeight, -1)        \
    BOOL(PreviewVisible, true) INT(PreviewPosition, 0) INT(MessageTreeHeight, -1)                    \
    INT(MessageTreeSubjectWidth, -1) INT(MessageTreeFromWidth, -1) INT(MessageTreeSentWidth, -1)     \
    INT(MessageTreeLinesWidth, -1) INT(MessageTreeSortColumn, -1) INT(MessageTreeSortDirection, -1)  \
    INT(LocalMessageTreeSubjectWidth, -1) INT(LocalMessageTreeNewsgroupWidth, -1)                    \
    INT(LocalMessageTreeDateWidth, -1) INT(LocalMessageTreeSortColumn, -1)                           \
    INT(LocalMessageTreeSortDirection, -1) INT(AttachmentsHeight, -1) INT(AttachmentsItem1Width, -1) \
    INT(AttachmentsItem2Width, -1) INT(EditMessageLeft, -1) INT(EditMessageTop, -1)                  \
    INT(EditMessageWidth, -1) INT(EditMessageHeight, -1) INT(ViewMessageLeft, -1)                    \
    INT(ViewMessageTop, -1) INT(ViewMessageWidth, -1) INT(ViewMessageHeight, -1) INT(HelpLeft, -1)   \
    INT(HelpTop, -1) INT(HelpWidth, -1) INT(HelpHeight, -1) INT(SubscribeFormLeft, -1)               \
    INT(SubscribeFormTop, -1) INT(SubscribeFormWidth, -1) INT(SubscribeFormHeight, -1)               \
    /* Program behaviour */                                                                          \
    BOOL(FirstRun, true) BOOL(ShowTip, true) INT(CurrentTip, 1) BOOL(CheckDefault, true)             \
    BOOL(ConfirmExit, true) BOOL(ConfirmTrash, true) BOOL(MinimizeToTray, false)                     \
    BOOL(ShowTrayIcon, false) BOOL(ShowPopup, true) BOOL(PopupWhenMinimized, true)                   \
    BOOL(SuppressErrorLog, false) INT(Theme, 3) BOOL(EnableQuickReply, false) BOOL(LiveSpell, true)  \
    /* The web search the reading pane's menu offers for selected text; %s stands for the words */   \
    STR(WebSearchAddress, "https://www.google.com/search?q=%s")                                      \
    /* The update check: the address its version list and archives are fetched from (empty: the     \
       check makes no call at all), and the program the final step of an update is handed to       \
       (empty: none; the package manager keeps the program up to date) */                          \
    STR(UpdateAddress, "") STR(UpdateInstaller, "")                                                  \
    /* Downloading and message handling */                                                           \
    INT(DownloadHeaderCount, 2500) BOOL(DownloadOnStartup, false) BOOL(DoubleClickHeaders, false)    \
    BOOL(AutoHeaders, false) INT(AutoHeadersDelay, 10) BOOL(MarkReadOnDownload, true)                \
    INT(BodyDownload, 0) BOOL(PurgeHeaders, false) BOOL(MTAutoSync, true) BOOL(MTWatched, true)      \
    BOOL(HighlightThread, true) BOOL(HighlightSubThread, false)                                      \
    /* The largest article downloaded, in MiB (0 or less: as large as the store can hold) */         \
    INT(MaxArticleSize, 1024)                                                                        \
    /* Display */                                                                                    \
    BOOL(ViewHTML, true) COLOUR(BackgroundColour, 16777215) INT(DisplayEncoding, -1)                 \
    /* Composing, sending and attachments */                                                         \
    BOOL(TopPost, false) BOOL(CheckQuoting, true) INT(DefaultEncoding, -1) INT(AttachmentType, 1)    \
    BOOL(SplitAttachments, false) INT(SplitSize, 1000) BOOL(ZeroPartAttachment, false)               \
    STR(SMTP, "") BOOL(SMTPLogin, false) STR(SMTPUsername, "") STR(SMTPPassword, "")                 \
    BOOL(SingleAttachmentDirectory, false) STR(AttachmentDirectory, ::tarnel::DownloadDir())

// The twelve fonts: FONT(Prefix, ColourDefault, BoldDefault, UnderlineDefault).
#define TARNEL_FONTS(FONT)                                                                           \
    FONT(Body, 0, false, false)                                                                      \
    FONT(Headers, 32768, false, false)                                                               \
    FONT(Hyperlink, 16711680, false, true)                                                           \
    FONT(Signature, 8421504, false, false)                                                           \
    FONT(DownloadedUnread, 16711680, true, false)                                                    \
    FONT(DownloadedRead, 16711680, false, false)                                                     \
    FONT(NotDownloadedUnread, 8421504, true, false)                                                  \
    FONT(NotDownloadedRead, 8421504, false, false)                                                   \
    FONT(WatchedUnread, 255, true, false)                                                            \
    FONT(WatchedRead, 255, false, false)                                                             \
    FONT(IgnoredUnread, 12632256, true, false)                                                       \
    FONT(IgnoredRead, 12632256, false, false)

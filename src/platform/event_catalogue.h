// Everything the installer reports through the logger: event names, their
// property names and fixed values, the action records' window and action
// codes, and the status records. Senders use these constants only, so every
// report speaks the same vocabulary. Texts are UTF-8.
#pragma once

namespace ferncrest::events {

// --- Event names -------------------------------------------------------------
inline constexpr char kSoftInstall[] = "pSoftInstall";
inline constexpr char kInstallPage[] = "vInstallPage";
inline constexpr char kConfirmInstall[] = "pConfirmInstall";
inline constexpr char kCancelInstall[] = "pCancelInstall";
inline constexpr char kReInstall[] = "vReInstall";
inline constexpr char kReInstallOpera[] = "vReInstallOpera";
inline constexpr char kJoinPlan[] = "vJoinPlan";
inline constexpr char kInstallPathError[] = "vInstallPathError";
inline constexpr char kResourceMgrStart[] = "vResourceMgrStart";
inline constexpr char kResourceStatus[] = "vResourceStatus";
inline constexpr char kResourceError[] = "vResourceError";
inline constexpr char kSoftDownloadStart[] = "vSoftDownloadStart";
inline constexpr char kSoftDownloadResult[] = "pSoftDownloadResult";
inline constexpr char kSoftDownloadError[] = "vSoftDownloadError";
inline constexpr char kSoftInstallStart[] = "vSoftInstallStart";
inline constexpr char kSoftInstallError[] = "vSoftInstallError";
inline constexpr char kSoftInstallResult[] = "pSoftInstallResult";
inline constexpr char kCloseStartPage[] = "pCloseStartPage";
inline constexpr char kImmediateUse[] = "pImmediateUse";
inline constexpr char kOpenUrl[] = "vOpenUrl";
inline constexpr char kNetworkCheck[] = "vNetworkCheck";
inline constexpr char kSoftDump[] = "vSoftDump";
inline constexpr char kSoftQuit[] = "vSoftQuit";

// --- Property names ----------------------------------------------------------
namespace prop {
inline constexpr char kIsFirstInstall[] = "is_first_install";          // bool
inline constexpr char kSoftPackageName[] = "soft_package_name";        // string
inline constexpr char kDownloadTime[] = "download_time";               // int
inline constexpr char kParentAppName[] = "parent_app_name";            // string
inline constexpr char kInstallType[] = "install_type";                 // string
inline constexpr char kIsReinstall[] = "is_reinstall";                 // bool
inline constexpr char kWindowsName[] = "windows_name";                 // string
inline constexpr char kConfirmEntrance[] = "confirm_entrance";         // string
inline constexpr char kEventName[] = "event_name";                     // string
inline constexpr char kChooseJoinPlan[] = "choose_join_plan";          // bool
inline constexpr char kErrorStatus[] = "error_status";                 // string
inline constexpr char kResourceStatus[] = "resource_status";           // string
inline constexpr char kSoftDownloadStatus[] = "soft_download_status";  // string
inline constexpr char kErrorType[] = "error_type";                     // string
inline constexpr char kInstallStatus[] = "install_status";             // string
inline constexpr char kLaunchAppType[] = "launch_app_type";            // int
inline constexpr char kBrowserNum[] = "browser_num";                   // int
inline constexpr char kBrowserName[] = "browser_name";                 // string
inline constexpr char kNetworkType[] = "network_type";                 // string
inline constexpr char kConnType[] = "conn_type";                       // int
inline constexpr char kHostName[] = "host_name";                       // string
}  // namespace prop

// --- Fixed property values ---------------------------------------------------
namespace value {
inline constexpr char kInstallTypeInstaller[] = "安装器";
// "windows_name" and "confirm_entrance"
inline constexpr char kWelcomePage[] = "立即安装";
inline constexpr char kCustomPage[] = "自定义安装";
inline constexpr char kReminderPage[] = "覆盖安装";
inline constexpr char kStartFromCustomPage[] = "开始安装";
// "vReInstallOpera" buttons
inline constexpr char kOpenSoftware[] = "打开软件";
inline constexpr char kInstallDirectly[] = "直接安装";
inline constexpr char kClose[] = "关闭";
// "vInstallPathError"
inline constexpr char kDiskSpaceShort[] = "磁盘空间不足";
inline constexpr char kNoRootWithSpace[] = "最大磁盘空间不足";
// Skin resources
inline constexpr char kResourceCreated[] = "创建资源成功";
inline constexpr char kResourceFailed[] = "创建资源失败";
inline constexpr char kCachePathFailed[] = "创建缓存路径失败";
inline constexpr char kUnpackFailed[] = "资源解压失败";
inline constexpr char kResourceMissing[] = "获取指定资源失败";
// "pSoftDownloadResult"
inline constexpr char kDownloaded[] = "下载成功";
inline constexpr char kLocalFileExists[] = "存在本地文件";
inline constexpr char kDownloadFailed[] = "下载失败";
// "pSoftInstallResult"
inline constexpr char kInstallSucceeded[] = "安装成功";
// "vNetworkCheck"
inline constexpr char kNetworkProxy[] = "网络代理";
inline constexpr char kNetworkDns[] = "DNS解析";
// "vSoftQuit"
inline constexpr char kSoftwareExit[] = "软件退出";
inline constexpr char kSoftwareCrash[] = "软件崩溃";
}  // namespace value

// "vSoftDownloadError": error types and their statuses.
namespace download_error {
inline constexpr char kWorkerThread[] = "下载线程出错";
inline constexpr char kBadArgument[] = "参数错误";
inline constexpr char kThreadCreation[] = "创建线程出错";
inline constexpr char kConnection[] = "连接错误";
inline constexpr char kTooManyRetries[] = "重试超过最大次数";
inline constexpr char kFileWrite[] = "写文件出错";

inline constexpr char kInfoThread[] = "获取下载信息线程出错";
inline constexpr char kPackageInfo[] = "获取包信息失败";
inline constexpr char kRetriesExhausted[] = "重试次数过多";
inline constexpr char kHeaderInfo[] = "获取头信息失败";
inline constexpr char kNetwork[] = "网络失败";
inline constexpr char kInitialisation[] = "初始化失败";
}  // namespace download_error

// --- Action records (kind 2): window code, action code -----------------------
namespace action {
inline constexpr char kWelcomeWindow[] = "0001";
inline constexpr char kCustomWindow[] = "0002";
inline constexpr char kProgressWindow[] = "0003";
inline constexpr char kFinishedWindow[] = "0004";
inline constexpr char kCancelFromWelcomeWindow[] = "0005";
inline constexpr char kCancelFromCustomWindow[] = "0006";
inline constexpr char kNetworkErrorMode1Window[] = "0007";
inline constexpr char kNetworkErrorOtherWindow[] = "0008";
inline constexpr char kManualDownloadWindow[] = "0010";
inline constexpr char kManualInstallWindow[] = "0011";

// Welcome page
inline constexpr char kWelcomeClose[] = "0001";
inline constexpr char kWelcomeInstall[] = "0002";
inline constexpr char kWelcomeCheckbox[] = "0003";
inline constexpr char kWelcomeLicence[] = "0004";
inline constexpr char kWelcomeCustom[] = "0005";
// Custom-install page
inline constexpr char kCustomInstall[] = "0005";
// Progress page
inline constexpr char kProgressToTray[] = "0001";
inline constexpr char kProgressFromTray[] = "0002";
// Finished page
inline constexpr char kFinishedClose[] = "0001";
inline constexpr char kFinishedStart[] = "0002";
// Dialogs: first (confirming) and second (declining) button
inline constexpr char kDialogFirst[] = "0001";
inline constexpr char kDialogSecond[] = "0002";
}  // namespace action

// --- Status records ------------------------------------------------------------
namespace status {
inline constexpr int kLaunchNumber = 1;      // ReportLaunch at start-up, three empty texts
inline constexpr int kCrashKindNumber = 4;   // ReportCrash start and quit records
inline constexpr int kCrashDumpNumber = 1;   // ReportCrash with the dump file
inline constexpr char kStatusGroup[] = "0001";
inline constexpr char kStartCode[] = "0001";  // with the installer's base name
inline constexpr char kQuitCode[] = "0002";
inline constexpr char kDumpCode[] = "0001";
}  // namespace status

}  // namespace ferncrest::events

// The crash-report and feedback hosts. They sit outside the application view
// so they still work when the view has crashed; their dialogs load on first use.
export { CrashReporterHost } from './reports/CrashReporterHost';
export { FeedbackHost } from './reports/FeedbackHost';

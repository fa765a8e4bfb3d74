import { mount } from 'svelte';
import App from './views/App.svelte';
import { currentPlatform } from './bridge/platform';
import './views/app.css';
import { installFieldMenu } from './editor/placeholders/fieldMenu';

document.documentElement.dataset.platform = currentPlatform();
mount(App, { target: document.getElementById('app')! });
installFieldMenu();
